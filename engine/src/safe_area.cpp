// Layouts for every screen shape: safe-area anchors, fitting panels into the safe
// area, and landscape rectangle values.
#include "engine/safe_area.h"

#include <algorithm>
#include <cstdio>

#include "engine/canvas.h"
#include "engine/object.h"
#include "engine/tween.h"
#include "runtime_impl.h"

namespace engine {

namespace {

// Entries are appended in the order components are enabled. Nothing here checks for duplicates, so
// each call from on_enable relies on delist running in on_disable.
void enlist(Component* c) {
  impl_of(c->runtime()).frame.layout_components.push_back(c);
}
// Removes every entry equal to the component and keeps the order of the rest. A component that is
// not listed changes nothing.
void delist(Component* c) {
  auto& l = impl_of(c->runtime()).frame.layout_components;
  l.erase(std::remove(l.begin(), l.end(), c), l.end());
}

// Both axes must differ from kUnset; an override with one axis left at kUnset counts as not given
// at all.
bool is_set(Vec2 v) {
  return v.x != LandscapeLayout::kUnset && v.y != LandscapeLayout::kUnset;
}

}  // namespace

// Climbs to the nearest Canvas by recursion, then works the rectangles out on the way back down,
// in canvas units with the origin at the canvas centre. It returns false, leaving out unwritten,
// when no canvas is found or a RectTransform on the way is not enabled. Scale and rotation play no
// part. canvas may be null.
bool rest_rect_in_canvas(const Object& object, Rect& out, const Canvas** canvas) {
  if (const Canvas* c = object.get_component<Canvas>()) {
    const Vec2 s = c->size();
    // A canvas of 1080 by 1920 gives {-540, -960, 1080, 1920}.
    out = {-s.x / 2, -s.y / 2, s.x, s.y};
    if (canvas) *canvas = c;
    return true;
  }
  const Object* parent = object.parent();
  const RectTransform& r = object.rect();
  if (!parent || !r.enabled) return false;
  Rect pr;
  if (!rest_rect_in_canvas(*parent, pr, canvas)) return false;
  // Anchors are fractions of the parent rectangle. In a parent from -540 to 540, x anchors 0 and 1
  // land on its edges and give a width of 1080 plus size_delta.x; two anchors of 0.5 both land on
  // 0, and the width is size_delta.x alone.
  const Vec2 amin{pr.x + r.anchor_min.x * pr.width, pr.y + r.anchor_min.y * pr.height};
  const Vec2 amax{pr.x + r.anchor_max.x * pr.width, pr.y + r.anchor_max.y * pr.height};
  const Vec2 size{amax.x - amin.x + r.size_delta.x, amax.y - amin.y + r.size_delta.y};
  // Stretched along an axis: a panel that slides along it rests at 0.
  const Vec2 at = object.anchored_position();
  const Vec2 pos{r.anchor_min.x != r.anchor_max.x ? 0 : at.x,
                 r.anchor_min.y != r.anchor_max.y ? 0 : at.y};
  // The pivot point lies between the anchors at the pivot fraction, moved by the position. With
  // both anchors at 0, position 100, pivot 0.5 and width 200, the pivot is at 100 and the left
  // edge at 0.
  const Vec2 pivot{amin.x + (amax.x - amin.x) * r.pivot.x + pos.x,
                   amin.y + (amax.y - amin.y) * r.pivot.y + pos.y};
  out = {pivot.x - r.pivot.x * size.x, pivot.y - r.pivot.y * size.y, size.x, size.y};
  return true;
}

// --- SafeArea ----------------------------------------------------------------------

void SafeArea::awake() {}
void SafeArea::on_enable() {
  enlist(this);
}
void SafeArea::on_disable() {
  delist(this);
}

// Maps the captured anchors from the whole parent onto the part of it the safe area covers. An
// empty parent is left alone because its size is a divisor below.
void SafeArea::place() {
  const Object* parent = object().parent();
  Rect pr;
  const Canvas* canvas = nullptr;
  if (!parent || !rest_rect_in_canvas(*parent, pr, &canvas) || !canvas || pr.width <= 0 ||
      pr.height <= 0)
    return;
  // The anchors as first laid out (a landscape layout runs before this) are the ones mapped.
  if (!captured_) {
    const RectTransform& r = std::as_const(object()).rect();
    anchor_min_ = r.anchor_min;
    anchor_max_ = r.anchor_max;
    captured_ = true;
  }
  const Rect safe = canvas->safe_rect();
  // The safe area as fractions of the parent. With a parent from y -960, 1920 high, and a safe
  // area from -900, 1800 high, these are 0.03125 and 0.96875, so captured anchors 0 and 1 move to
  // those values and 0.5 stays 0.5.
  const Vec2 fmin{(safe.x - pr.x) / pr.width, (safe.y - pr.y) / pr.height};
  const Vec2 fmax{(safe.x + safe.width - pr.x) / pr.width,
                  (safe.y + safe.height - pr.y) / pr.height};
  const Vec2 want_min{fmin.x + anchor_min_.x * (fmax.x - fmin.x),
                      fmin.y + anchor_min_.y * (fmax.y - fmin.y)};
  const Vec2 want_max{fmin.x + anchor_max_.x * (fmax.x - fmin.x),
                      fmin.y + anchor_max_.y * (fmax.y - fmin.y)};
  const RectTransform& now = std::as_const(object()).rect();
  // Anchors that differ from the last ones written were changed by other code, such as
  // LandscapeLayout, so they become the new base. Clearing written_ first keeps the repeated call
  // from entering this branch again.
  if (written_ && (now.anchor_min != written_min_ || now.anchor_max != written_max_)) {
    anchor_min_ = now.anchor_min;
    anchor_max_ = now.anchor_max;
    written_ = false;
    return place();
  }
  // Recorded even when nothing needs changing, so that the next call can recognise a change from
  // elsewhere.
  written_ = true;
  written_min_ = want_min;
  written_max_ = want_max;
  if (now.anchor_min == want_min && now.anchor_max == want_max) return;
  RectTransform& r = object().rect();
  r.anchor_min = want_min;
  r.anchor_max = want_max;
}

// --- FitInSafeArea -------------------------------------------------------------------

void FitInSafeArea::fields(Fields& f) {
  // Space kept free on each side of the safe area, in canvas units; place() caps it.
  f("margin", margin);
}
void FitInSafeArea::on_enable() {
  enlist(this);
}
void FitInSafeArea::on_disable() {
  delist(this);
}

// Finds one scale and one offset that bring the panel and what sticks out of it inside the safe
// area, and passes them to set_layout_fit. Anchors, size and position are not rewritten. A panel
// that already fits gets scale 1 and offset 0.
void FitInSafeArea::place() {
  Object& o = object();
  Rect r;
  const Canvas* canvas = nullptr;
  if (!rest_rect_in_canvas(o, r, &canvas) || !canvas || r.width <= 0 || r.height <= 0) return;
  // Ribbons and close buttons that stand out of the box count as part of it; a
  // panel parked wholly beside it (to slide in later) does not.
  const Rect own = r;
  // Direct children are tested against the panel's own rectangle, not the growing box, so their
  // order does not matter. A child that merely touches an edge counts as outside.
  for (const auto& child : o.children()) {
    Rect c;
    if (child->destroyed() || !child->active_self() || !rest_rect_in_canvas(*child, c)) continue;
    if (c.x >= own.x + own.width || c.x + c.width <= own.x || c.y >= own.y + own.height ||
        c.y + c.height <= own.y)
      continue;
    // The far edges are taken before r.x and r.y move, since they depend on the old origin.
    const float x1 = std::max(r.x + r.width, c.x + c.width), y1 = std::max(r.y + r.height, c.y + c.height);
    r.x = std::min(r.x, c.x);
    r.y = std::min(r.y, c.y);
    r.width = x1 - r.x;
    r.height = y1 - r.y;
  }
  Rect safe = canvas->safe_rect();
  // Capping at a quarter leaves at least half of each side: a margin of 40 on a width of 100
  // becomes 25 and leaves 50.
  const float mx = std::min(margin, safe.width / 4), my = std::min(margin, safe.height / 4);
  safe = {safe.x + mx, safe.y + my, safe.width - 2 * mx, safe.height - 2 * my};
  // A box of 1200 by 800 in a space of 1000 by 1700 gets min(0.833, 2.125) = 0.833. The upper
  // limit of 1 means a small panel is never enlarged.
  const float k = std::clamp(std::min(safe.width / r.width, safe.height / r.height), 0.05f, 1.0f);
  // The rectangle shrinks about its pivot, then moves the least that brings it inside.
  const Vec2 pv = std::as_const(o).rect().pivot;
  // The pivot comes from the panel's own rectangle, not from the box widened by its children.
  const Vec2 p{own.x + pv.x * own.width, own.y + pv.y * own.height};
  const Rect fitted{p.x + (r.x - p.x) * k, p.y + (r.y - p.y) * k, r.width * k, r.height * k};
  // Works on one axis. A span from -520 of length 900 in a safe span from -500 of length 1000
  // moves by 20. One at least as long as the safe span is centred.
  auto shift = [](float lo, float len, float safe_lo, float safe_len) {
    if (len >= safe_len) return safe_lo + (safe_len - len) / 2 - lo;
    if (lo < safe_lo) return safe_lo - lo;
    if (lo + len > safe_lo + safe_len) return safe_lo + safe_len - (lo + len);
    return 0.0f;
  };
  const Vec2 offset{shift(fitted.x, fitted.width, safe.x, safe.width),
                    shift(fitted.y, fitted.height, safe.y, safe.height)};
  o.set_layout_fit(k, offset);
}

// --- LandscapeLayout ------------------------------------------------------------------

void LandscapeLayout::fields(Fields& f) {
  f("anchor_min", anchor_min);
  f("anchor_max", anchor_max);
  f("pivot", pivot);
  f("position", position);
  f("size", size);
  f("scale", scale);
}

// Remembers the values from before any override, once. place() calls it too, so they exist
// whichever of awake and place runs first.
void LandscapeLayout::capture() {
  if (captured_) return;
  const Object& o = object();
  const RectTransform& r = o.rect();
  portrait_anchor_min_ = r.anchor_min;
  portrait_anchor_max_ = r.anchor_max;
  portrait_pivot_ = r.pivot;
  portrait_position_ = o.anchored_position();
  portrait_size_ = r.size_delta;
  portrait_scale_ = o.local_scale().xy();
  captured_ = true;
}

void LandscapeLayout::awake() {
  capture();
}
void LandscapeLayout::on_enable() {
  enlist(this);
}
void LandscapeLayout::on_disable() {
  delist(this);
}

// Acts only when the orientation changes; a square screen counts as portrait. applied_ is 1 for
// landscape and 0 for portrait, and -1 means nothing has been applied yet.
void LandscapeLayout::place() {
  capture();
  const bool landscape = runtime().screen_width() > runtime().screen_height();
  const int want = landscape ? 1 : 0;
  if (applied_ == want) return;
  // A portrait start keeps whatever the object's own components did to it meanwhile.
  if (applied_ == -1 && !landscape) {
    applied_ = 0;
    return;
  }
  applied_ = want;
  Object& o = object();
  // Used only for values that have an override, so returning to portrait leaves the others as they
  // are.
  auto pick = [&](Vec2 override_value, Vec2 portrait) {
    return landscape ? override_value : portrait;
  };
  if (is_set(anchor_min) || is_set(anchor_max) || is_set(pivot) || is_set(size)) {
    RectTransform& r = o.rect();
    if (is_set(anchor_min)) r.anchor_min = pick(anchor_min, portrait_anchor_min_);
    if (is_set(anchor_max)) r.anchor_max = pick(anchor_max, portrait_anchor_max_);
    if (is_set(pivot)) r.pivot = pick(pivot, portrait_pivot_);
    if (is_set(size)) r.size_delta = pick(size, portrait_size_);
  }
  if (is_set(position)) {
    // A slide still under way would end where the other orientation put it.
    tween::kill(&o);
    o.set_anchored_position(pick(position, portrait_position_));
  }
  // The override covers x and y; z keeps its current value.
  if (is_set(scale)) {
    const Vec2 s = pick(scale, portrait_scale_);
    o.set_local_scale({s.x, s.y, o.local_scale().z});
  }
}

// The distance from the portrait position to the landscape one, zero unless landscape is applied.
// Portrait (0, -200) and landscape (300, -50) give (300, 150).
Vec2 LandscapeLayout::position_shift() const {
  if (applied_ != 1 || !is_set(position)) return {0, 0};
  return {position.x - portrait_position_.x, position.y - portrait_position_.y};
}

}  // namespace engine
