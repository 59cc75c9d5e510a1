// The settings panel: music, sound, vibration and colour-mark switches, the three links, the
// language choice and the how-to-play and profile sub-screens.
#pragma once

#include <string>

#include "engine/component.h"
#include "engine/fields.h"

namespace engine {
class Image;
}

namespace decant {

class SettingsController : public engine::Component {
 public:
  SettingsController();
  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.05f;
  static constexpr float period = 0.5f;
  static constexpr float kBackSlideTo = 1900;

  // Empty: the matching address of the settings file.
  std::string PrivacyPolicyLink;
  std::string termsLink;
  std::string RateusLink;
  engine::Image* Sound = nullptr;
  engine::Image* Music = nullptr;
  engine::Image* Vibration = nullptr;
  engine::Image* Marks = nullptr;
  engine::Sprite On{"toggle_on"};
  engine::Sprite Off{"toggle_off"};
  engine::Object* HowToPlayScreen = nullptr;
  engine::Object* EnglishLanguage = nullptr;  // unused
  engine::Object* japanLanguage = nullptr;    // unused
  engine::Object* GermanLanguage = nullptr;   // unused
  engine::Object* ProfileScreen = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void start() override;

  void OnBtnClick(const std::string& Name);
  void OnMusicBtnClick();
  void OnSoundBtnClick();
  void OnVibrationBtnClick();
  void OnMarksBtnClick();

 private:
  // Each switch shows what is stored, so a player who turned one off sees it off.
  void show_switches();
};

}  // namespace decant
