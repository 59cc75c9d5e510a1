// A scrolling view: `content` moves inside `viewport`, which clips it.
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
