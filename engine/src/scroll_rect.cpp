// Scroll views: the content's position within its viewport.
#include "engine/scroll_rect.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/log.h"
#include "runtime_impl.h"

namespace engine {

void ScrollRect::fields(Fields& f) {
  f("content", content);
  f("viewport", viewport);
  f("horizontal", horizontal);
  f("vertical", vertical);
  f("scroll_sensitivity", scroll_sensitivity);
  f("drag_threshold", drag_threshold);
}

Object* ScrollRect::viewport_object() const {
  return viewport ? viewport : &object();
}

namespace {
// How far the content may travel on each axis, in the viewport's units, and
// where it is now relative to its top-left-aligned rest.
struct ScrollRange {
  Vec2 overflow;  // content size minus viewport size (>= 0)
  Vec2 offset;    // content offset from its rest (x: left moves negative, y: up positive)
};

ScrollRange scroll_range(const ScrollRect& s) {
  ScrollRange r;
  if (!s.content) return r;
  const Vec2 view = s.viewport_object()->rect_size();
  const Vec2 size = s.content->rect_size();
  r.overflow = {std::max(0.0f, size.x - view.x), std::max(0.0f, size.y - view.y)};
  return r;
}
}  // namespace

Vec2 ScrollRect::normalized_position() const {
  if (!content) return {0, 0};
  const ScrollRange r = scroll_range(*this);
  const Vec2 a = content->anchored_position();
  // With the content's pivot at its top (the usual setup), y = 0 shows the top
  // and y = overflow the bottom; normalised 1 is the top.
  const float nx = r.overflow.x > 0 ? clamp01(-a.x / r.overflow.x) : 0;
  const float ny = r.overflow.y > 0 ? 1 - clamp01(a.y / r.overflow.y) : 1;
  return {nx, ny};
}

void ScrollRect::set_normalized_position(Vec2 p) {
  if (!content) return;
  const ScrollRange r = scroll_range(*this);
  Vec2 a = content->anchored_position();
  if (horizontal) a.x = -clamp01(p.x) * r.overflow.x;
  if (vertical) a.y = (1 - clamp01(p.y)) * r.overflow.y;
  content->set_anchored_position(a);
}

void ScrollRect::set_vertical_normalized_position(float v) {
  set_normalized_position({normalized_position().x, v});
}

void ScrollRect::set_horizontal_normalized_position(float v) {
  set_normalized_position({v, normalized_position().y});
}

void ScrollRect::scroll_by(Vec2 delta) {
  if (!content) return;
  const ScrollRange r = scroll_range(*this);
  Vec2 a = content->anchored_position();
  if (horizontal) a.x = std::clamp(a.x + delta.x, -r.overflow.x, 0.0f);
  if (vertical) a.y = std::clamp(a.y + delta.y, 0.0f, r.overflow.y);
  content->set_anchored_position(a);
}

}  // namespace engine
