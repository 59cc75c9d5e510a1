// The main menu's logo loop, its background from the background shop, a second set
// of audio switches, the store and privacy pages and a fading settings pop-up.
#pragma once

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/fields.h"
#include "engine/math.h"
#include "engine/tween.h"

namespace engine {
class CanvasGroup;
class Image;
class Text;
}  // namespace engine

namespace decant {

class MainMenuManager : public engine::Component {
 public:
  MainMenuManager();
  static constexpr float kLogoScale = 1.2f;
  static constexpr float kLogoPeriod = 2.0f;
  // A menu nobody touches for this long lets its logo come to rest, so that a phone
  // left on the menu sleeps; the next touch starts the pulse again.
  static constexpr double kLogoRestAfter = 12.0;
  static constexpr float kLogoSettle = 0.4f;
  static constexpr float kPopupFade = 1.0f;

  bool deleteallpref = false;
  std::string privacypolicy;  // empty: the privacy-policy address of the settings
  std::vector<engine::Sprite> gameplaybg;
  engine::Image* background = nullptr;
  engine::Text* cointext = nullptr;  // unused
  engine::Object* Logo = nullptr;
  engine::CanvasGroup* popupSetting = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void update() override;

  void onPLayclick();
  void onmusicclick();
  void onsoundclick();
  void onvibrationclick();
  void onmarksclick();
  void OnPrivacyclick();
  void RateUS();
  void OpenSetting();

  bool popup_open() const { return isOpen; }

 private:
  void start_logo_pulse();
  void rest_logo_when_untouched();
  engine::tween::Tween logo_pulse_;
  engine::Vec3 logo_rest_scale_{1, 1, 1};
  double last_touch_ = 0;
  bool logo_resting_ = false;

  // Whether the quick-settings pop-up answers and stops taps.
  void set_popup_input(bool usable);

  bool isOpen = false;
  int warned_background_ = -1;  // the bad index last reported, so the log says it once
};

// 1 becomes 0, anything else (absent, 0, a stray 5) becomes 1: the menu's switches.
int toggled_switch(int stored);

}  // namespace decant
