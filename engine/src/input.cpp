// Taps and pointer events as front ends feed them; the frame takes them in the hit-testing phase.
#include "engine/input.h"

namespace engine {

void Input::feed_tap_down(Vec2 p) {
  queued_.push_back({Kind::down, p, {}});
}
void Input::feed_tap_up(Vec2 p) {
  queued_.push_back({Kind::up, p, {}});
}
void Input::feed_tap(Vec2 p) {
  feed_tap_down(p);
  feed_tap_up(p);
}
void Input::feed_pointer_move(Vec2 p) {
  queued_.push_back({Kind::move, p, {}});
}
void Input::feed_scroll(Vec2 p, Vec2 delta) {
  queued_.push_back({Kind::scroll, p, delta});
}

}  // namespace engine
