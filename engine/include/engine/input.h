// Taps in screen pixels (origin top-left, y down). Front ends feed events; the
// runtime applies them in the input phase of the next frame, where interface
// buttons are hit-tested before game code sees the tap. A press that starts
// over a scroll view and moves past its drag threshold scrolls it and no
// longer clicks the button it started on.
#pragma once

#include <vector>

#include "engine/math.h"

namespace engine {

class Input {
 public:
  // --- Front ends and drivers ------------------------------------------------
  void feed_tap_down(Vec2 pixel);
  void feed_tap_up(Vec2 pixel);
  // Down and up in the same frame: a complete tap.
  void feed_tap(Vec2 pixel);
  void feed_pointer_move(Vec2 pixel);
  // Wheel or drag: `delta` in pixels, positive y scrolls the content up.
  void feed_scroll(Vec2 pixel, Vec2 delta);

  // --- Game code (valid during the frame) -------------------------------------
  bool tap_down_this_frame() const { return down_this_frame_; }
  bool tap_up_this_frame() const { return up_this_frame_; }
  bool tap_held() const { return held_; }
  Vec2 tap_position() const { return position_; }
  // This frame's tap landed on an interface element that takes taps.
  bool tap_over_interface() const { return over_interface_; }

 private:
  friend class Runtime;
  friend struct FrameState;  // the frame phases (runtime_impl.h)
  enum class Kind { down, up, move, scroll };
  struct Event {
    Kind kind;
    Vec2 pixel;
    Vec2 delta;
  };
  std::vector<Event> queued_;
  std::vector<Event> frame_events_;
  bool down_this_frame_ = false;
  bool up_this_frame_ = false;
  bool held_ = false;
  bool over_interface_ = false;
  Vec2 position_;
};

}  // namespace engine
