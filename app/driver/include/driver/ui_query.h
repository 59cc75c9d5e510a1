// What a player can see and reach of the interface, read from the object tree
// with the same rules the runtime's interface hit-test uses (canvases in drawing
// order, groups that block or let taps through, scroll views and masks that clip),
// so the explorer and its checks never ask game code what is tappable.
#pragma once

#include <optional>
#include <vector>

#include "engine/math.h"

namespace engine {
class Button;
class Object;
class Runtime;
}  // namespace engine

namespace driver {

class InterfaceHits {
 public:
  // The tap targets as the runtime found them when it drew the last frame.
  explicit InterfaceHits(const engine::Runtime& runtime);

  // The interface object a tap at `pixel` lands on, or nullptr when the tap
  // reaches the world (the board) below.
  engine::Object* at(engine::Vec2 pixel) const;
  // The usable button a tap at `pixel` presses, or nullptr.
  engine::Button* button_at(engine::Vec2 pixel) const;

 private:
  struct Target {
    engine::Object* object;
    bool screen_space;
    engine::Mat2D matrix;
    engine::Rect rect;
    bool clipped;
    engine::Rect clip;
    int mode;  // 0 camera-space canvas, 1 overlay
    int sorting_order;
    int sequence;
  };
  std::vector<Target> targets_;  // bottom first
};

struct ReachableButton {
  engine::Button* button;
  engine::Vec2 pixel;  // where a tap on it lands
};

// Every usable button whose centre lies on the screen and is not covered by
// another interface element: what a player can press right now.
std::vector<ReachableButton> reachable_buttons(const engine::Runtime& runtime,
                                               const InterfaceHits& hits);

}  // namespace driver
