// The entry movement, replayed in full on every showing.
#include "widgets/AnimUIMove.h"

#include "engine/object.h"
#include "engine/safe_area.h"

namespace decant {

void AnimUIMove::fields(engine::Fields& f) {
  f("posFrom", posFrom);
  f("posTo", posTo);
  f("timeMove", timeMove);
  f("ease", ease);
}

AnimUIMove::AnimUIMove() {
  register_operation("StartAnimation", [this] { StartAnimation(); });
}

void AnimUIMove::awake() {
  rect = &object();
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
  // The points are authored for portrait; a landscape layout moves the whole slide.
  engine::Vec2 shift{0, 0};
  if (const auto* layout = rect->get_component<engine::LandscapeLayout>())
    shift = layout->position_shift();
  rect->set_anchored_position({posFrom.x + shift.x, posFrom.y + shift.y});
  co_await engine::wait_seconds(kSettleDelay);
  const engine::Vec3 now = rect->local_position();
  // Local position is the anchored one for interface objects; z stays put.
  engine::tween::move(rect, {posTo.x + shift.x, posTo.y + shift.y, now.z}, timeMove).ease(ease);
  running_ = 0;
}

}  // namespace decant
