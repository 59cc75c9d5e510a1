// Canvases place interface trees on the screen; groups fade and block whole subtrees.
#include "engine/canvas.h"

#include "engine/camera.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/log.h"
#include "runtime_impl.h"

namespace engine {

void Canvas::fields(Fields& f) {
  f("mode", mode);
  f("reference_resolution", reference_resolution);
  f("scale_mode", scale_mode);
  f("match_width_or_height", match_width_or_height);
  f("max_width", max_width);
  f("sorting_order", sorting_order);
}

void Canvas::awake() {
  place();
}

// Screen pixels per canvas unit; 1 when the reference has a side of zero or less.
float Canvas::scale_factor() const {
  const float w = static_cast<float>(runtime().screen_width());
  const float h = static_cast<float>(runtime().screen_height());
  if (reference_resolution.x <= 0 || reference_resolution.y <= 0) return 1;
  if (scale_mode == CanvasScale::match) {
    // The blend is between logarithms, so doubling and halving cancel out: a width ratio of 2 and
    // a height ratio of 0.5 at a match of 0.5 give logarithms 1 and -1 and a scale of 1, where a
    // plain average would give 1.25.
    const float lw = std::log2(w / reference_resolution.x);
    const float lh = std::log2(h / reference_resolution.y);
    return std::exp2(lerp(lw, lh, clamp01(match_width_or_height)));
  }
  Vec2 ref = reference_resolution;
  // A portrait reference serves a landscape screen by swapping its sides: 1080 x 1920 on a screen
  // of 1920 x 1080 gives scale 1.
  if ((w > h) != (ref.x > ref.y)) std::swap(ref.x, ref.y);
  float s = std::min(w / ref.x, h / ref.y);
  // Raising the scale narrows the canvas in its own units: 2000 pixels at scale 1 with max_width
  // 1600 become scale 1.25, so size() is 1600 wide.
  if (max_width > 0 && w / s > max_width) s = w / max_width;
  return s;
}

Rect Canvas::safe_rect() const {
  const float s = scale_factor();
  const Rect px = runtime().safe_area();
  const float w = static_cast<float>(runtime().screen_width());
  const float h = static_cast<float>(runtime().screen_height());
  // Pixels grow downwards from the top-left corner; canvas units upwards from the centre.
  return {(px.x - w / 2) / s, (h / 2 - (px.y + px.height)) / s, px.width / s, px.height / s};
}

Vec2 Canvas::size() const {
  const float s = scale_factor();
  return {runtime().screen_width() / s, runtime().screen_height() / s};
}

void Canvas::place() {
  // Runs every frame: only real changes are written, so a still interface
  // keeps its cached placement.
  Object& o = object();
  // Read through the const overload first; the mutable one is reached only when a value differs.
  const RectTransform& now = std::as_const(o).rect();
  const Vec2 want_size = size();
  if (!now.enabled || now.anchor_min != Vec2{0.5f, 0.5f} || now.anchor_max != Vec2{0.5f, 0.5f} ||
      now.pivot != Vec2{0.5f, 0.5f} || now.size_delta != want_size) {
    RectTransform& r = o.rect();
    r.enabled = true;
    r.anchor_min = r.anchor_max = {0.5f, 0.5f};
    r.pivot = {0.5f, 0.5f};
    r.size_delta = want_size;
  }
  if (mode == CanvasMode::screen_overlay) {
    const float s = scale_factor();
    // Canvas units are y-up; screen pixels are y-down from the top-left corner.
    o.set_anchored_position({runtime().screen_width() / 2.0f, runtime().screen_height() / 2.0f});
    o.set_local_scale({s, -s, 1});
    o.set_local_rotation(0);
    return;
  }
  Camera* cam = Camera::main();
  if (!cam) {
    // Without a camera the scale and rotation of the last placement stay.
    o.set_anchored_position({0, 0});
    return;
  }
  const Vec3 c = cam->object().position();
  // Fits the canvas height to the camera's view: 1000 units in a world height of 10 give 0.01.
  const float s = cam->world_height() / want_size.y;
  o.set_anchored_position({c.x, c.y});
  o.set_local_scale({s, s, 1});
  o.set_local_rotation(0);
}

void CanvasGroup::fields(Fields& f) {
  f("alpha", alpha);
  f("interactable", interactable);
  f("blocks_raycasts", blocks_raycasts);
  f("ignore_parent_groups", ignore_parent_groups);
}

}  // namespace engine
