// The surprise offer panel's own buttons: claim through a rewarded advertisement,
// or go back; either way the panel slides off screen at once.
#pragma once

#include <string>

#include "engine/component.h"

namespace decant {

class SurprisePopUpController : public engine::Component {
 public:
  SurprisePopUpController();
  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.05f;
  static constexpr float period = 0.5f;
  static constexpr float positionToBe = 5600.0f;  // off screen to the right

  // "Claim" or "Back"; any other name does nothing.
  void OnBtnClick(const std::string& Name);

  void awake() override;

 private:
  void MovePopUpAway();
};

}  // namespace decant
