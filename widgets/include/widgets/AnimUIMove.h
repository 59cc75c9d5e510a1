// An entry movement: each showing places the rectangle at its start and moves it
// to its resting place.
#pragma once

#include "engine/component.h"
#include "engine/math.h"
#include "engine/tween.h"

namespace decant {

class AnimUIMove : public engine::Component {
 public:
  AnimUIMove();
  engine::Vec2 posFrom{0, 0};
  engine::Vec2 posTo{0, 0};
  float timeMove = 0.5f;
  engine::Ease ease = engine::Ease::out_back;
  engine::Object* rect = nullptr;  // its own rectangle

  static constexpr double kSettleDelay = 0.1;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_enable() override;

  void StartAnimation();

 private:
  engine::Routine animate();
  engine::RoutineId running_ = 0;
};

}  // namespace decant
