// The shop frame: its coin-balance label and its back slide.
#pragma once

#include <string>

#include "engine/component.h"
#include "rewards/reward_panels.h"

namespace engine {
class Text;
}

namespace decant {

class ShopController : public engine::Component {
 public:
  ShopController();
  static ShopController* instance;
  // QuestsController and Demo hold the same three numbers as copies of their own, so a change here
  // leaves those panels as they are.
  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.15f;
  static constexpr float period = 0.65f;

  int totalCoinsValue = 0;
  engine::Text* TotalCoins = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;
  void UpdateUserCoinsUI(int coins);
  void OnBtnClick(const std::string& Name);

 private:
  // A member rather than a pointer: destroying the controller destroys the subscription object
  // too.
  rewards::CurrencySubscription coins_;
};

}  // namespace decant
