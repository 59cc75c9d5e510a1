// The entry movement, replayed in full on every showing.
#include "widgets/AnimUIMove.h"

#include "engine/object.h"

namespace decant {

void AnimUIMove::fields(engine::Fields& f) {
  f("posFrom", posFrom);
  f("posTo", posTo);
  f("timeMove", timeMove);
  f("ease", ease);
}

void AnimUIMove::awake() {
  rect = &object();
  register_operation("StartAnimation", [this] { StartAnimation(); });
}

void AnimUIMove::on_enable() {
  StartAnimation();
}

void AnimUIMove::StartAnimation() {
  if (running_) stop_routine(running_);
  engine::tween::kill(rect);
  running_ = start_routine(animate());
}

engine::Routine AnimUIMove::animate() {
  co_await engine::wait_seconds(0);
  rect->set_anchored_position(posFrom);
  co_await engine::wait_seconds(kSettleDelay);
  const engine::Vec3 now = rect->local_position();
  // Local position is the anchored one for interface objects; z stays put.
  engine::tween::move(rect, {posTo.x, posTo.y, now.z}, timeMove).ease(ease);
  running_ = 0;
}

}  // namespace decant
