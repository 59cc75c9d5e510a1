/*
 * Finds the interface object under a pixel and the buttons that a tap can really reach. The
 * InterfaceHits constructor walks the object tree once and records raycast targets with their
 * matrix, clip and drawing order; at() searches that list from the top down, button_at() climbs
 * from the hit to a button, and reachable_buttons() tries usable buttons at their own centre.
 * Geometry is a snapshot from construction, while activity and usability are read at query time,
 * so hits must be rebuilt after objects move.
 */
#include "driver/ui_query.h"

#include <algorithm>

#include "driver/inspect.h"
#include "engine/button.h"
#include "engine/camera.h"
#include "engine/canvas.h"
#include "engine/image.h"
#include "engine/object.h"
#include "engine/rect_mask_2d.h"
#include "engine/runtime.h"
#include "engine/scroll_rect.h"
#include "engine/text.h"

namespace driver {
namespace {

// The upright box around the transformed rectangle. All four corners count because a rotation can
// make any of them the extreme one.
engine::Rect bounds(const engine::Mat2D& m, const engine::Rect& r) {
  const engine::Vec2 corners[4] = {m.apply({r.x, r.y}), m.apply({r.x + r.width, r.y}),
                                   m.apply({r.x, r.y + r.height}),
                                   m.apply({r.x + r.width, r.y + r.height})};
  float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const auto& c : corners) {
    x0 = std::min(x0, c.x);
    x1 = std::max(x1, c.x);
    y0 = std::min(y0, c.y);
    y1 = std::max(y1, c.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// Rectangles that do not overlap give a size of 0: x ranges 0 to 10 and 20 to 30 give x0 20, x1 10
// and width 0.
engine::Rect intersect(const engine::Rect& a, const engine::Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.width, b.x + b.width);
  const float y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// State handed down the tree. Each object works on its own copy, so its changes reach its children
// but not its siblings.
struct Context {
  bool in_canvas = false;
  bool screen_space = true;
  int mode = 1;
  int sorting_order = 0;
  bool blocks = true;
  bool clipped = false;
  engine::Rect clip;
  // A scroll rect's viewport that the walk has yet to reach; its rectangle becomes a clip there.
  const engine::Object* clip_at = nullptr;
};

void clip_to(Context& c, const engine::Object& o) {
  const engine::Rect r = bounds(o.world_matrix(), o.local_rect());
  // Nested clips intersect, so an inner mask can only narrow the visible area.
  c.clip = c.clipped ? intersect(c.clip, r) : r;
  c.clipped = true;
}

}  // namespace

InterfaceHits::InterfaceHits(const engine::Runtime& runtime) {
  int sequence = 0;
  auto visit = [&](auto& self, engine::Object& o, const Context& parent) -> void {
    // Skips the whole subtree, since children of an inactive object are inactive too.
    if (!o.active_self()) return;
    Context c = parent;
    if (c.clip_at == &o) {
      clip_to(c, o);
      c.clip_at = nullptr;
    }
    for (const auto& up : o.components()) {
      engine::Component* comp = up.get();
      if (!comp->enabled()) continue;
      if (auto* canvas = dynamic_cast<engine::Canvas*>(comp)) {
        c.in_canvas = true;
        c.mode = canvas->mode == engine::CanvasMode::camera_space ? 0 : 1;
        c.sorting_order = canvas->sorting_order;
        c.screen_space = canvas->mode == engine::CanvasMode::screen_overlay;
        // A nested canvas drops the blocking state and clip inherited from above.
        c.blocks = true;
        c.clipped = false;
      } else if (auto* group = dynamic_cast<engine::CanvasGroup*>(comp)) {
        c.blocks = group->ignore_parent_groups ? group->blocks_raycasts
                                               : c.blocks && group->blocks_raycasts;
      } else if (auto* scroll = dynamic_cast<engine::ScrollRect*>(comp)) {
        c.clip_at = scroll->viewport_object();
        // The walk has already passed the clip_at test for this object, so a viewport on the same
        // object must be clipped now.
        if (c.clip_at == &o) {
          clip_to(c, o);
          c.clip_at = nullptr;
        }
      } else if (dynamic_cast<engine::RectMask2D*>(comp)) {
        clip_to(c, o);
      }
    }
    // A second pass, so that masks and groups apply to the object's own image or text whatever the
    // component order.
    if (c.in_canvas && c.blocks) {
      for (const auto& up : o.components()) {
        engine::Component* comp = up.get();
        if (!comp->enabled()) continue;
        bool raycast = false;
        if (auto* image = dynamic_cast<engine::Image*>(comp)) raycast = image->raycast_target;
        else if (auto* text = dynamic_cast<engine::Text*>(comp)) raycast = text->raycast_target;
        if (!raycast) continue;
        targets_.push_back({&o, c.screen_space, o.world_matrix(), o.local_rect(), c.clipped,
                            c.clip, c.mode, c.sorting_order, sequence++});
      }
    }
    for (const auto& child : o.children()) self(self, *child, c);
  };
  const Context root;
  for (engine::Object* top : runtime.top_level_objects()) visit(visit, *top, root);
  // Canvases draw camera-space first, then by sorting order; within one, tree order.
  std::stable_sort(targets_.begin(), targets_.end(), [](const Target& a, const Target& b) {
    if (a.mode != b.mode) return a.mode < b.mode;
    return a.sorting_order < b.sorting_order;
  });
}

engine::Object* InterfaceHits::at(engine::Vec2 pixel) const {
  const engine::Camera* camera = engine::Camera::main();
  for (auto it = targets_.rbegin(); it != targets_.rend(); ++it) {
    engine::Vec2 p = pixel;
    // Targets outside a screen overlay are kept in world units, so the pixel is converted first;
    // without a main camera they cannot be hit.
    if (!it->screen_space) {
      if (!camera) continue;
      p = camera->screen_to_world(pixel).xy();
    }
    if (it->clipped && !it->clip.contains(p)) continue;
    // The inverse matrix takes the point into the object's own space, so rotated objects are
    // tested by their true shape.
    if (!it->rect.contains(it->matrix.inverse().apply(p))) continue;
    // The object may have been switched off since the list was built.
    if (!it->object->active_in_hierarchy()) continue;
    return it->object;
  }
  return nullptr;
}

engine::Button* InterfaceHits::button_at(engine::Vec2 pixel) const {
  engine::Object* hit = at(pixel);
  if (!hit) return nullptr;
  // A label inside a button counts as the button. An unusable button gives null and does not let
  // the tap through to what lies beneath.
  engine::Button* button = hit->get_component_in_parent<engine::Button>();
  return button && button->usable() ? button : nullptr;
}

std::vector<ReachableButton> reachable_buttons(const engine::Runtime& runtime,
                                               const InterfaceHits& hits) {
  std::vector<ReachableButton> out;
  const float width = static_cast<float>(runtime.screen_width());
  const float height = static_cast<float>(runtime.screen_height());
  runtime.for_each_object([&](engine::Object& o) {
    auto* button = o.get_component<engine::Button>();
    if (!button || !button->usable() || !o.active_in_hierarchy()) return;
    const std::optional<engine::Vec2> pixel = screen_centre(o);
    if (!pixel || pixel->x < 0 || pixel->y < 0 || pixel->x >= width || pixel->y >= height) return;
    // A button whose centre is covered by another target is left out.
    if (hits.button_at(*pixel) != button) return;
    out.push_back({button, *pixel});
  });
  return out;
}

}  // namespace driver
