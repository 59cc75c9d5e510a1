// The spin-wheel panel's frame: its coin-balance label and its two back buttons.
#pragma once

#include "engine/component.h"
#include "rewards/reward_panels.h"

namespace engine {
class Text;
}

namespace decant {

class FortuneSpinWheelController : public engine::Component {
 public:
  FortuneSpinWheelController();
  static FortuneSpinWheelController* instance;
  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.15f;
  static constexpr float period = 0.65f;

  int totalCoinsValue = 0;
  engine::Text* TotalCoins = nullptr;
  engine::Object* RewardScreen = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;

  void UpdateUserCoinsUI(int coins);
  void OnBackBtnClick();
  void OnBackBtnClickGamePlay();

 private:
  void leave_to(float x);
  rewards::CurrencySubscription coins_;
};

// The shine behind the wheel: turns 10 degrees per second.
class RotateShinnerSpinWheel : public engine::Component {
 public:
  void update() override;
};

}  // namespace decant
