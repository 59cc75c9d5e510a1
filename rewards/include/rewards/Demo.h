// The spin wheel's spin button: spins, asks for a rewarded view, and grants the
// prize the wheel stopped on once the view has earned it.
#pragma once

#include "engine/component.h"
#include "engine/fields.h"

namespace engine {
class Button;
class Image;
class Text;
}  // namespace engine

namespace decant {

class PickerWheel;
struct WheelPiece;

class Demo : public engine::Component {
 public:
  Demo();
  static Demo* instance;
  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.15f;
  static constexpr float period = 0.65f;

  engine::Button* spinButton = nullptr;
  PickerWheel* pickerWheel = nullptr;
  int _wheelIndex = 0;
  int _wheelAmount = 0;
  int totalCoinsValue = 0;
  int totalHintsValue = 0;
  engine::Text* TotalHints = nullptr;
  engine::Object* rewardScreen = nullptr;
  engine::Image* rewardContainer = nullptr;
  engine::Text* rewardAmount = nullptr;
  engine::Sprite Coins;
  engine::Sprite Hints;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;

  void SpinTheWheel();
  void AfterAdsWatched();
  void UserDidntWatchAds();
  void OriginalFunc();

  // The prize kind is fixed by the piece's position, whatever its label says.
  static bool is_hint_prize(int index) {
    return index >= 0 && index <= 9 && ((0x35a >> index) & 1);
  }

 private:
  void grant(int index, int amount);
  // The panel is open where the player can see it (not parked off to a side).
  bool in_view() const;
};

}  // namespace decant
