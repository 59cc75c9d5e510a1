// The per-frame work that looks at the whole tree: input hit-testing, layout
// and building the draw list (which also records the interface tap targets).
#include <algorithm>

#include "engine/button.h"
#include "engine/camera.h"
#include "engine/canvas.h"
#include "engine/grid_layout_group.h"
#include "engine/image.h"
#include "engine/scroll_rect.h"
#include "engine/sprite_renderer.h"
#include "engine/text.h"
#include "runtime_impl.h"

namespace engine {

// --- Input feeding ---------------------------------------------------------------

void Input::feed_tap_down(Vec2 p) {
  // Feeding only queues the event. Position, held and over-interface state change when
  // process_input takes the queue, in the order events were fed. The empty third field is the
  // scroll delta, which this kind doesn't use.
  queued_.push_back({Kind::down, p, {}});
}
void Input::feed_tap_up(Vec2 p) {
  queued_.push_back({Kind::up, p, {}});
}
void Input::feed_tap(Vec2 p) {
  // Both halves are queued back to back, so a single process_input pass handles press and release
  // at the same point: the down and up flags both end up set, and held_ is false again once the
  // pair is handled.
  feed_tap_down(p);
  feed_tap_up(p);
}
void Input::feed_pointer_move(Vec2 p) {
  queued_.push_back({Kind::move, p, {}});
}
void Input::feed_scroll(Vec2 p, Vec2 delta) {
  queued_.push_back({Kind::scroll, p, delta});
}

// Drops the world items altogether, unlike build_draw_list, which overwrites them in place and
// clears just the other lists. The camera and screen fields are left as they are.
void DrawList::clear() {
  world.clear();
  ui.clear();
  properties.clear();
  points.clear();
  runs.clear();
}

// Puts a raw pointer in the runtime's list so that layout() reaches this canvas without walking
// the tree. on_disable has to take it out again before the component goes away.
void Canvas::on_enable() {
  runtime().impl().layout_components.push_back(this);
}
void Canvas::on_disable() {
  auto& l = runtime().impl().layout_components;
  // std::remove closes the gap and erase cuts the leftover tail, so the other components keep
  // their order. If this pointer isn't in the list, nothing changes.
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}
void GridLayoutGroup::on_enable() {
  // Grids share one list with canvases; layout() tells them apart by builtin_kind_.
  runtime().impl().layout_components.push_back(this);
}
void GridLayoutGroup::on_disable() {
  auto& l = runtime().impl().layout_components;
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

namespace {

Rect bounds(const Mat2D& m, const Rect& r) {
  const Vec2 corners[4] = {m.apply({r.x, r.y}), m.apply({r.x + r.width, r.y}),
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

// Rectangles that don't overlap give a zero size instead of a negative one: x spans 0..10 and
// 20..30 give x1 - x0 = -10, which becomes 0.
Rect intersect(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.width, b.x + b.width);
  const float y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Hands out the next slot and grows the list only when last frame's items are used up. A reused
// slot still holds its old values, so optional fields are reset here, while kind, order and color
// are not and must be set by each caller.
WorldItem& next_world_item(DrawList& dl, size_t& count) {
  if (count == dl.world.size()) dl.world.emplace_back();
  WorldItem& w = dl.world[count++];
  w.shader.clear();
  w.sprite.clear();
  w.first_property = w.property_count = w.first_point = w.point_count = 0;
  w.flip_x = w.flip_y = false;
  w.start_width = w.end_width = 0;
  w.z = 0;
  return w;
}

// What an object inherits on the way down the tree. visit copies it per object, so a change made
// by a canvas, group or scroll view reaches that object's items and its descendants, but not its
// siblings.
struct Context {
  Mat2D matrix;
  // Index into ui_buckets of the innermost canvas, or -1 while there is none.
  long bucket = -1;
  DrawSpace space = DrawSpace::world;
  float z = 0;
  float alpha = 1;
  bool blocks = true;
  bool clipped = false;
  // Meaningful only while clipped is true. It is in the coordinates that matrix maps to, not in
  // local ones.
  Rect clip;
  // Viewport of a scroll view met further up, still to be reached. When visit gets to that object,
  // its rectangle becomes the clip and this goes back to null.
  const Object* clip_at = nullptr;
};

}  // namespace

// Canvases are placed in a first pass and grids arranged in a second, so a grid runs after the
// canvases whatever order they were enabled in.
void Runtime::Impl::layout() {
  // Copy: placing a canvas never changes the list, but be safe against callbacks.
  for (size_t i = 0; i < layout_components.size(); ++i) {
    Component* c = layout_components[i];
    if (!c->is_active_and_enabled()) continue;
    if (c->builtin_kind_ == Component::BuiltinKind::canvas) static_cast<Canvas*>(c)->place();
  }
  for (size_t i = 0; i < layout_components.size(); ++i) {
    Component* c = layout_components[i];
    if (!c->is_active_and_enabled()) continue;
    if (c->builtin_kind_ == Component::BuiltinKind::grid)
      static_cast<GridLayoutGroup*>(c)->arrange();
  }
}

// Walks the tree depth first, gathering sprites and lines in dl.world and interface items in one
// bucket per canvas. Afterwards it sorts both and flattens the buckets into dl.ui and hit_targets
// in the same canvas order.
void Runtime::Impl::build_draw_list() {
  DrawList& dl = draw_list;
  // World items are overwritten in place so their strings keep their buffers.
  size_t world_count = 0;
  dl.ui.clear();
  dl.properties.clear();
  dl.points.clear();
  dl.runs.clear();
  dl.screen_width = config.screen_width;
  dl.screen_height = config.screen_height;
  // Buckets are emptied but stay allocated. ui_bucket_count tells how many of them are in use, so
  // leftovers beyond it must not be read.
  for (size_t i = 0; i < ui_bucket_count; ++i) {
    ui_buckets[i].items.clear();
    ui_buckets[i].hits.clear();
  }
  ui_bucket_count = 0;

  // This runtime is current during the walk; the one that was current before, if any, is put back
  // at the end.
  Runtime* previous = Runtime::current();
  self->make_current();
  if (Camera* cam = Camera::main()) {
    dl.camera_position = cam->object().position().xy();
    dl.camera_half_height = cam->orthographic_size;
    dl.camera_viewport = cam->pixel_viewport();
    dl.clear_color = cam->background;
  } else {
    dl.camera_position = {0, 0};
    dl.camera_viewport = {0, 0, static_cast<float>(config.screen_width),
                          static_cast<float>(config.screen_height)};
  }

  // A lambda can't name itself, so it receives itself as self_fn to recurse. An inactive object
  // returns at once, which drops its whole subtree.
  auto visit = [&](auto& self_fn, Object& o, const Context& parent) -> void {
    if (!o.active_self()) return;
    Context c = parent;
    c.matrix = parent.matrix * o.local_matrix();
    c.z = parent.z + o.local_position_z();
    if (c.clip_at == &o) {
      const Rect r = bounds(c.matrix, o.local_rect());
      // Inside another clip only the overlap remains, so nested scroll views show content just
      // where both viewports meet.
      c.clip = c.clipped ? intersect(c.clip, r) : r;
      c.clipped = true;
      c.clip_at = nullptr;
    }
    const auto& comps = o.components();
    // Canvases and groups first: they shape how this object's own items draw.
    for (const auto& up : comps) {
      Component* comp = up.get();
      if (!comp->enabled()) continue;
      if (comp->builtin_kind_ == Component::BuiltinKind::canvas) {
        auto* cv = static_cast<Canvas*>(comp);
        if (ui_bucket_count == ui_buckets.size()) ui_buckets.emplace_back();
        UiBucket& b = ui_buckets[ui_bucket_count];
        // Mode 0 sorts camera-space canvases ahead of the others, so their items come earlier in
        // dl.ui and their tap targets are tried later.
        b.mode = cv->mode == CanvasMode::camera_space ? 0 : 1;
        b.sorting_order = cv->sorting_order;
        b.sequence = static_cast<int>(ui_bucket_count);
        c.bucket = static_cast<long>(ui_bucket_count++);
        c.space = cv->mode == CanvasMode::screen_overlay ? DrawSpace::screen : DrawSpace::world;
        // A nested canvas starts afresh: alpha, raycast blocking and clip from above stop here,
        // while matrix and z carry on. Components run in list order, so a group on the same object
        // counts only if it comes after the canvas.
        c.alpha = 1;
        c.blocks = true;
        c.clipped = false;
      } else if (comp->builtin_kind_ == Component::BuiltinKind::group) {
        auto* g = static_cast<CanvasGroup*>(comp);
        // Alphas multiply down the tree: a group at 0.5 inside another at 0.5 gives 0.25, or 0.5
        // if it ignores its parents.
        c.alpha = g->ignore_parent_groups ? g->alpha : c.alpha * g->alpha;
        c.blocks = g->ignore_parent_groups ? g->blocks_raycasts : c.blocks && g->blocks_raycasts;
      } else if (comp->builtin_kind_ == Component::BuiltinKind::scroll) {
        auto* s = static_cast<ScrollRect*>(comp);
        // The viewport is usually a descendant, found later by the check at the top of visit. That
        // check has already run for this object, so a scroll view that is its own viewport is
        // clipped right here.
        c.clip_at = s->viewport_object();
        if (c.clip_at == &o) {
          const Rect r = bounds(c.matrix, o.local_rect());
          c.clip = c.clipped ? intersect(c.clip, r) : r;
          c.clipped = true;
          c.clip_at = nullptr;
        }
      }
    }
    for (const auto& up : comps) {
      Component* comp = up.get();
      if (!comp->enabled()) continue;
      switch (comp->builtin_kind_) {
        case Component::BuiltinKind::sprite: {
          auto* s = static_cast<SpriteRenderer*>(comp);
          WorldItem& w = next_world_item(dl, world_count);
          w.kind = WorldItem::Kind::sprite;
          w.order = s->sorting_order;
          w.sprite = s->sprite.name;
          w.transform = c.matrix;
          w.z = c.z;
          w.color = s->color;
          w.flip_x = s->flip_x;
          w.flip_y = s->flip_y;
          w.shader = s->material.shader;
          // Properties of all sprites share one flat list, and an item keeps its start and count.
          // With 5 entries already there and 2 in this material, the item gets first 5 and count
          // 2.
          w.first_property = static_cast<std::uint32_t>(dl.properties.size());
          w.property_count = static_cast<std::uint32_t>(s->material.properties().size());
          for (const auto& p : s->material.properties()) dl.properties.push_back(p);
          break;
        }
        case Component::BuiltinKind::line: {
          auto* l = static_cast<LineRenderer*>(comp);
          // A line needs two points. Leaving before next_world_item means no slot is used up for
          // it.
          if (l->positions.size() < 2) break;
          WorldItem& w = next_world_item(dl, world_count);
          w.kind = WorldItem::Kind::line;
          w.order = l->sorting_order;
          w.color = l->start_color;
          w.end_color = l->end_color;
          w.start_width = l->start_width;
          w.end_width = l->end_width;
          w.first_point = static_cast<std::uint32_t>(dl.points.size());
          w.point_count = static_cast<std::uint32_t>(l->positions.size());
          for (const auto& p : l->positions) {
            if (l->use_world_space) {
              dl.points.push_back(p);
            } else {
              // Only x and y go through the 2D matrix; z is passed on as given.
              const Vec2 q = c.matrix.apply(p.xy());
              dl.points.push_back({q.x, q.y, p.z});
            }
          }
          break;
        }
        case Component::BuiltinKind::image:
        case Component::BuiltinKind::text: {
          // Without an enclosing canvas there is no bucket to draw into, so the item is skipped.
          if (c.bucket < 0) break;
          UiBucket& b = ui_buckets[c.bucket];
          UiItem& item = b.items.emplace_back();
          item.space = c.space;
          item.transform = c.matrix;
          item.rect = o.local_rect();
          item.opacity = c.alpha;
          item.clipped = c.clipped;
          item.clip = c.clip;
          bool raycast = false;
          if (comp->builtin_kind_ == Component::BuiltinKind::image) {
            auto* im = static_cast<Image*>(comp);
            item.kind = UiItem::Kind::image;
            item.sprite = im->sprite.name;
            item.color = im->color;
            // The tint is multiplied in per channel on the item only, so the image keeps its own
            // color: red 0.8 under a tint of 0.5 draws as 0.4.
            if (auto* button = o.get_component<Button>())
              item.color = {
                  im->color.r * button->current_tint().r, im->color.g * button->current_tint().g,
                  im->color.b * button->current_tint().b, im->color.a * button->current_tint().a};
            item.fill_amount = im->fill_amount;
            raycast = im->raycast_target;
          } else {
            auto* t = static_cast<Text*>(comp);
            item.kind = UiItem::Kind::text;
            item.color = t->color;
            item.font_size = t->font_size;
            item.alignment = t->alignment;
            item.first_run = static_cast<std::uint32_t>(dl.runs.size());
            if (t->rich_text) {
              for (auto& run : parse_color_markup(t->text, t->color)) dl.runs.push_back(run);
            } else {
              dl.runs.push_back({t->text, t->color});
            }
            // Markup can yield a varying number of runs, so the count is taken from how far the
            // list grew.
            item.run_count = static_cast<std::uint32_t>(dl.runs.size()) - item.first_run;
            raycast = t->raycast_target;
          }
          item.color.a *= c.alpha;
          // Targets are recorded in the same order as the items. The inverse is computed once here
          // so that hit tests can map a pointer straight into local coordinates.
          if (raycast && c.blocks)
            b.hits.push_back({&o, c.space, c.matrix.inverse(), item.rect, c.clipped, c.clip});
          break;
        }
        default:
          break;
      }
    }
    const auto& children = o.children();
    // Children come after the object's own items, so they sit later in the bucket and win hit
    // tests against it.
    for (size_t i = 0; i < children.size(); ++i) self_fn(self_fn, *children[i], c);
  };
  const Context root;
  // Only the children of the two roots are visited; the roots' own transforms and components play
  // no part. Kept objects follow the screen's.
  for (auto* top : {screen_root.get(), kept_root.get()})
    for (size_t i = 0; i < top->children().size(); ++i) visit(visit, *top->children()[i], root);

  // Cuts off last frame's surplus: with 10 items then and 7 now, the last 3 go.
  dl.world.resize(world_count);
  // Sort small keys, then move each item once (items carry strings).
  world_keys.clear();
  bool sorted = true;
  for (std::uint32_t i = 0; i < dl.world.size(); ++i) {
    world_keys.push_back({dl.world[i].order, i});
    if (i > 0 && dl.world[i].order < dl.world[i - 1].order) sorted = false;
  }
  if (!sorted) {
    // Orders 2, 0, 2 give the keys (2,0), (0,1), (2,2), which sort to (0,1), (2,0), (2,2): equal
    // orders stay in tree order.
    std::sort(world_keys.begin(), world_keys.end());  // (order, index): stable by index
    world_scratch.resize(dl.world.size());
    for (size_t i = 0; i < world_keys.size(); ++i)
      world_scratch[i] = std::move(dl.world[world_keys[i].second]);
    dl.world.swap(world_scratch);
  }
  bucket_order.clear();
  for (size_t i = 0; i < ui_bucket_count; ++i) bucket_order.push_back(i);
  // Stable, so canvases equal in mode and order keep the order in which the walk met them, a
  // nested canvas after its parent.
  std::stable_sort(bucket_order.begin(), bucket_order.end(), [&](size_t a, size_t b) {
    const UiBucket& x = ui_buckets[a];
    const UiBucket& y = ui_buckets[b];
    if (x.mode != y.mode) return x.mode < y.mode;
    return x.sorting_order < y.sorting_order;
  });
  hit_targets.clear();
  for (size_t i : bucket_order) {
    for (auto& item : ui_buckets[i].items) dl.ui.push_back(item);
    for (auto& h : ui_buckets[i].hits) hit_targets.push_back(h);
  }
  if (previous) previous->make_current();
}

// Tests events against the hit_targets left by the latest build_draw_list, so taps meet the
// interface as it was last laid out for drawing.
void Runtime::Impl::process_input() {
  Input& in = input;
  in.down_this_frame_ = in.up_this_frame_ = in.over_interface_ = false;
  // Swapping first means that events fed by a click handler land in the emptied queue and wait for
  // the next call, instead of growing the list being walked.
  in.frame_events_.swap(in.queued_);
  in.queued_.clear();
  Camera* cam = Camera::main();

  auto hit_test = [&](Vec2 pixel) -> Object* {
    // Goes from the last target to the first, so the one drawn latest wins. The decrement inside
    // the condition keeps the unsigned index valid, also for an empty list.
    for (size_t i = hit_targets.size(); i-- > 0;) {
      const HitTarget& h = hit_targets[i];
      Vec2 p = pixel;
      if (h.space == DrawSpace::world) {
        if (!cam) continue;
        p = cam->screen_to_world(pixel).xy();
      }
      // The clip shares the space of p, so it is checked before p is mapped into the object's
      // local coordinates.
      if (h.clipped && !h.clip.contains(p)) continue;
      if (!h.rect.contains(h.inverse.apply(p))) continue;
      // An earlier event in this pass may have switched the object off since its target was
      // recorded; the search then goes on to what lies beneath.
      if (!h.object->active_in_hierarchy()) continue;
      return h.object;
    }
    return nullptr;
  };

  for (const auto& e : in.frame_events_) {
    in.position_ = e.pixel;
    switch (e.kind) {
      case Input::Kind::down: {
        in.held_ = true;
        in.down_this_frame_ = true;
        Object* hit = hit_test(e.pixel);
        if (!hit) break;
        in.over_interface_ = true;
        Button* b = hit->get_component_in_parent<Button>();
        if (b && b->usable()) {
          pressed_button = b;
          b->pressed_ = true;
        }
        break;
      }
      case Input::Kind::up: {
        in.held_ = false;
        in.up_this_frame_ = true;
        Object* hit = hit_test(e.pixel);
        Button* pressed = pressed_button;
        // Cleared before click() runs, and also when the release hits nothing, so a press never
        // outlives its release.
        pressed_button = nullptr;
        if (pressed) pressed->pressed_ = false;
        if (!hit) break;
        in.over_interface_ = true;
        Button* b = hit->get_component_in_parent<Button>();
        // A click needs press and release on the same button, and the button still usable. Sliding
        // off before letting go cancels it.
        if (b && b == pressed && b->usable()) b->click();
        break;
      }
      case Input::Kind::move:
        break;
      case Input::Kind::scroll: {
        Object* hit = hit_test(e.pixel);
        if (!hit) break;
        ScrollRect* s = hit->get_component_in_parent<ScrollRect>();
        if (!s) break;
        Canvas* canvas = hit->get_component_in_parent<Canvas>();
        // Pixels become canvas units: a delta of 30 at scale 2 scrolls by 15.
        const float scale = canvas ? canvas->scale_factor() : 1;
        s->scroll_by({e.delta.x / scale, e.delta.y / scale});
        break;
      }
    }
  }
  in.frame_events_.clear();
}

}  // namespace engine
