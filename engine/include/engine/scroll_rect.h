// A scrolling view: `content` moves inside `viewport`, which clips it. The
// wheel scrolls it, and so does dragging with a held press (down, moves, up).
// Normalised position 0 is the bottom (or left) end, 1 the top (or right).
#pragma once

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

class ScrollRect : public Component {
 public:
  ScrollRect() { builtin_kind_ = BuiltinKind::scroll; }
  Object* content = nullptr;
  Object* viewport = nullptr;  // null: the scroll view's own object
  bool horizontal = false;
  bool vertical = true;
  float scroll_sensitivity = 40;  // canvas units per wheel step
  // Screen pixels a press over the view must travel before it drags the
  // content; a press that became a drag clicks no button when released.
  float drag_threshold = 10;

  void fields(Fields& f) override;

  Vec2 normalized_position() const;
  void set_normalized_position(Vec2 p);
  float vertical_normalized_position() const { return normalized_position().y; }
  void set_vertical_normalized_position(float v);
  float horizontal_normalized_position() const { return normalized_position().x; }
  void set_horizontal_normalized_position(float v);
  // Moves the content by a drag or wheel delta in canvas units, kept in range.
  void scroll_by(Vec2 delta);

  Object* viewport_object() const;
};

}  // namespace engine
