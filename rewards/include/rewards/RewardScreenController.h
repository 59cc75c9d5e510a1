// The prize panel the spin wheel slides in; its back button parks it off to the side.
#pragma once

#include <string>

#include "engine/component.h"

namespace decant {

class RewardScreenController : public engine::Component {
 public:
  RewardScreenController();
  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.15f;
  static constexpr float period = 0.65f;
  // Parked this far beside its wheel, it stays out of sight on the widest canvas even
  // with the wheel's box shrunk to fit a landscape screen.
  static constexpr float kParkedAt = 4000;

  void awake() override;
  void OnBtnClick(const std::string& Name);
};

}  // namespace decant
