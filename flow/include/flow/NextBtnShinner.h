// The shine that sweeps across the next button of the level-complete panel: twice,
// each time the panel's object is created.
#pragma once

#include "engine/component.h"

namespace decant {

class NextBtnShinner : public engine::Component {
 public:
  static constexpr float kStartDelay = 2.0f;
  static constexpr float kSweepTime = 2.0f;
  static constexpr float kFarSide = 500.0f;

  void awake() override;
};

}  // namespace decant
