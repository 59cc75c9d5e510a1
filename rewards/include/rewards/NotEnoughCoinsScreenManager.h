// The coin-shortage panel the bottle shop slides in, with the live balance.
#pragma once

#include <cstdint>
#include <string>

#include "engine/component.h"

namespace engine {
class Text;
}

namespace decant {

class NotEnoughCoinsScreenManager : public engine::Component {
 public:
  NotEnoughCoinsScreenManager();
  // The first one created; a later one does not register.
  static NotEnoughCoinsScreenManager* instance;

  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.15f;
  static constexpr float period = 0.65f;
  static constexpr float kParkedAt = -1000;

  int32_t totalCoinsValue = 0;  // unused
  engine::Text* TotalCoins = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;

  void UpdateUserCoinsUI(int coins);
  void OnBtnClick(const std::string& Name);
};

}  // namespace decant
