// The level-selection screen's panel: its slide-in, the coin balance and the way
// back to the main menu behind a loading cover.
#pragma once

#include <cstdint>

#include "engine/component.h"

namespace engine {
class Text;
}

namespace decant {

class LevelsSelectionController : public engine::Component {
 public:
  LevelsSelectionController();
  // Set when the screen loads if none is set.
  static LevelsSelectionController* Instance;

  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.15f;
  static constexpr float period = 0.65f;
  static constexpr float kSlideInDelay = 0.25f;
  static constexpr float kBackSlideTo = 2000;
  static constexpr double kBackToMenuDelay = 5;

  engine::Object* Loading = nullptr;
  int32_t totalCoinsValue = 0;  // unused
  engine::Text* TotalCoins = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_enable() override;
  void on_destroy() override;

  void OnBtnClick(const std::string& Name);
  void MainMenu();  // back to the main menu (build index 0)
  void UpdateUserCoinsUI(int coins);
};

}  // namespace decant
