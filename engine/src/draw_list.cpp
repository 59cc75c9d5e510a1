// The draw-list phase: walks the tree once, writes what to draw in draw order and
// records the interface tap targets the next frame's hit testing uses.
#include <algorithm>
#include <optional>

#include "engine/button.h"
#include "engine/camera.h"
#include "engine/canvas.h"
#include "engine/draw_list.h"
#include "engine/grid_layout_group.h"
#include "engine/image.h"
#include "engine/rect_mask_2d.h"
#include "engine/scroll_rect.h"
#include "engine/sprite_renderer.h"
#include "engine/text.h"
#include "runtime_impl.h"

namespace engine {

void DrawList::clear() {
  world.clear();
  ui.clear();
  properties.clear();
  points.clear();
  runs.clear();
}

namespace {

// All four corners are needed: a rotation or a negative scale, such as the flipped y of an overlay
// canvas, can make any of them the smallest.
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

// Rectangles that do not meet give size 0, not a negative one: spans 0 to 10 and 20 to 30 start at
// 20 with width max(0, 10 - 20) = 0.
Rect intersect(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.width, b.x + b.width);
  const float y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// The next slot of a list that is rewritten every frame: reused when there is
// one, so its strings keep their buffers.
template <class T>
T& next_slot(std::vector<T>& list, size_t& count) {
  // A reused slot still holds last frame's values, so the caller must write each field. The
  // reference is good only until the list grows again.
  if (count == list.size()) list.emplace_back();
  return list[count++];
}

// Reorders `items` stably by `rank` (each below `rank_count`), through
// `scratch`; nothing moves when they are in order already.
template <class T>
void order_by_rank(std::vector<T>& items, std::vector<T>& scratch,
                   const std::vector<std::uint32_t>& rank, size_t rank_count,
                   std::vector<std::uint32_t>& counts) {
  // The ranks themselves are not reordered, so once items have moved, rank[i] no longer belongs to
  // items[i].
  const size_t n = items.size();
  bool in_order = true;
  for (size_t i = 1; i < n && in_order; ++i) in_order = rank[i - 1] <= rank[i];
  if (in_order) return;
  // A counting sort, with the counts shifted by one so that the sums give each rank's first slot.
  // Ranks 1, 0, 1 with rank_count 2 count to 0, 1, 2 and sum to 0, 1, 3; the items go to slots 1,
  // 0 and 2.
  counts.assign(rank_count + 1, 0);
  for (size_t i = 0; i < n; ++i) counts[rank[i] + 1]++;
  for (size_t r = 1; r <= rank_count; ++r) counts[r] += counts[r - 1];
  if (scratch.size() < n) scratch.resize(n);
  for (size_t i = 0; i < n; ++i) scratch[counts[rank[i]]++] = std::move(items[i]);
  scratch.resize(n);
  items.swap(scratch);
}

// What an object hands down to its children. Each object works on its own copy, so a change
// reaches its subtree but not its siblings. A bucket of -1 means no canvas has been met yet.
struct Context {
  long bucket = -1;
  DrawSpace space = DrawSpace::world;
  float alpha = 1;
  bool blocks = true;
  bool interactable = true;  // as Button::usable() finds it from here up
  bool clipped = false;
  Rect clip;
  // A scroll viewport further down whose rectangle will start the clip; null when none is awaited.
  const Object* clip_at = nullptr;
};

// The clip is an axis-aligned box, so a rotated object clips to the box around it, not to its own
// edges. Clips nest by intersection.
void clip_to(Context& c, const Object& o) {
  const Rect r = bounds(o.world_matrix(), o.local_rect());
  c.clip = c.clipped ? intersect(c.clip, r) : r;
  c.clipped = true;
}

}  // namespace

// Both branches also write the fields that matter to the other kind, because the slot may have
// held a line or a sprite before.
void FrameState::fill_world_item(DrawList& dl, WorldItem& w, const WorldEntry& e,
                                 const Mat2D& transform, float z, size_t& property_count) {
  w.order = e.order;
  w.transform = transform;
  w.first_point = e.first_point;
  w.point_count = e.point_count;
  if (e.source->builtin_kind_ == Component::BuiltinKind::sprite) {
    const auto* s = static_cast<const SpriteRenderer*>(e.source);
    w.kind = WorldItem::Kind::sprite;
    w.sprite = s->sprite.name;
    w.z = z;
    w.color = s->color;
    w.end_color = Color{};
    w.flip_x = s->flip_x;
    w.flip_y = s->flip_y;
    w.shader = s->material.shader;
    w.start_width = w.end_width = 0;
    w.first_property = static_cast<std::uint32_t>(property_count);
    w.property_count = static_cast<std::uint32_t>(s->material.properties().size());
    for (const auto& p : s->material.properties()) next_slot(dl.properties, property_count) = p;
  } else {
    const auto* l = static_cast<const LineRenderer*>(e.source);
    w.kind = WorldItem::Kind::line;
    w.sprite.clear();
    w.shader.clear();
    w.z = 0;
    w.flip_x = w.flip_y = false;
    w.color = l->start_color;
    w.end_color = l->end_color;
    w.start_width = l->start_width;
    w.end_width = l->end_width;
    w.first_property = w.property_count = 0;
  }
}

// World items go straight into last frame's slots while their order keys repeat, and interface
// items are appended in tree order; any sorting follows after the walk. The reused lists are cut
// to their counters at the end.
void FrameState::build_draw_list(Runtime& runtime, const RuntimeConfig& config, Object* screen_root,
                                 Object* kept_root, DrawList& dl) {
  size_t world_count = 0, ui_count = 0, property_count = 0, run_count = 0;
  dl.points.clear();
  dl.screen_width = config.screen_width;
  dl.screen_height = config.screen_height;
  ui_buckets.clear();
  world_entries.clear();
  // world_keys and world_slot describe the last build, so they apply only if dl.world still has as
  // many items as there are keys.
  bool world_in_place = dl.world.size() == world_keys.size();
  ui_item_rank.clear();
  hit_rank.clear();
  hit_targets.clear();

  Runtime* previous = Runtime::current();
  // Camera::main() reads the current runtime, so this one is made current for the walk, and the
  // previous one, if any, is put back at the end.
  runtime.make_current();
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

  auto visit = [&](auto& self_fn, Object& o, const Context& parent) -> void {
    if (!o.active_self()) return;
    Context c = parent;
    const Mat2D& matrix = o.cached_world_matrix();
    // The awaited viewport is reached. Clipping starts only here, so the scroll object's other
    // children are not clipped by it.
    if (c.clip_at == &o) {
      clip_to(c, o);
      c.clip_at = nullptr;
    }
    const auto& comps = o.components();
    // Canvases, groups and clipping first: they shape how this object's own items draw.
    Button* button = nullptr;
    bool interactable_decided = false;
    for (const auto& up : comps) {
      Component* comp = up.get();
      if (!comp->enabled()) continue;
      switch (comp->builtin_kind_) {
        case Component::BuiltinKind::canvas: {
          auto* cv = static_cast<Canvas*>(comp);
          // Each canvas, nested or not, opens its own bucket and starts with full alpha and no
          // clip. c.interactable is left alone, because Button::usable() also looks past canvases
          // to the groups above.
          c.bucket = static_cast<long>(ui_buckets.size());
          ui_buckets.push_back({cv->mode == CanvasMode::camera_space ? 0 : 1, cv->sorting_order});
          c.space = cv->mode == CanvasMode::screen_overlay ? DrawSpace::screen : DrawSpace::world;
          c.alpha = 1;
          c.blocks = true;
          c.clipped = false;
          break;
        }
        case Component::BuiltinKind::group: {
          auto* g = static_cast<CanvasGroup*>(comp);
          // Alphas multiply down the tree: 0.5 inside 0.5 gives 0.25, or 0.5 when the inner group
          // ignores its parents.
          c.alpha = g->ignore_parent_groups ? g->alpha : c.alpha * g->alpha;
          c.blocks = g->ignore_parent_groups ? g->blocks_raycasts : c.blocks && g->blocks_raycasts;
          // The first group of an object that says no, or that ignores the
          // ones above, decides for everything below.
          if (!interactable_decided && !g->destroyed()) {
            if (!g->interactable) {
              c.interactable = false;
              interactable_decided = true;
            } else if (g->ignore_parent_groups) {
              c.interactable = true;
              interactable_decided = true;
            }
          }
          break;
        }
        case Component::BuiltinKind::scroll: {
          auto* s = static_cast<ScrollRect*>(comp);
          c.clip_at = s->viewport_object();
          // When the viewport is the scroll object itself, the check at the top of the visit has
          // already passed, so the clip is made here.
          if (c.clip_at == &o) {
            clip_to(c, o);
            c.clip_at = nullptr;
          }
          break;
        }
        case Component::BuiltinKind::mask:
          clip_to(c, o);
          break;
        default:
          break;
      }
    }
    for (const auto& up : comps) {
      Component* comp = up.get();
      // A disabled button counts too, so that its image is drawn in disabled_color.
      if (comp->builtin_kind_ == Component::BuiltinKind::button && !comp->destroyed()) {
        button = static_cast<Button*>(comp);
        break;
      }
    }
    for (const auto& up : comps) {
      Component* comp = up.get();
      if (!comp->enabled()) continue;
      switch (comp->builtin_kind_) {
        case Component::BuiltinKind::sprite:
        case Component::BuiltinKind::line: {
          WorldEntry e{comp, &o, 0, 0, 0};
          if (comp->builtin_kind_ == Component::BuiltinKind::sprite) {
            e.order = static_cast<SpriteRenderer*>(comp)->sorting_order;
          } else {
            auto* l = static_cast<LineRenderer*>(comp);
            // A line needs two points. Leaving the switch here keeps both its points and its entry
            // out of the lists.
            if (l->positions.size() < 2) break;
            e.order = l->sorting_order;
            e.first_point = static_cast<std::uint32_t>(dl.points.size());
            e.point_count = static_cast<std::uint32_t>(l->positions.size());
            for (const auto& p : l->positions) {
              if (l->use_world_space) {
                dl.points.push_back(p);
              } else {
                const Vec2 q = matrix.apply(p.xy());
                dl.points.push_back({q.x, q.y, p.z});
              }
            }
          }
          const size_t k = world_entries.size();
          world_entries.push_back(e);
          // The k-th item visited with the same key as last frame belongs in the same slot. After
          // the first difference the flag stays false, and the items written so far are written
          // again after the walk.
          if (world_in_place && k < world_keys.size() && world_keys[k] == e.order)
            fill_world_item(dl, dl.world[world_slot[k]], e, matrix, o.cached_world_z(),
                            property_count);
          else
            world_in_place = false;
          break;
        }
        case Component::BuiltinKind::image:
        case Component::BuiltinKind::text: {
          // Images and texts outside a canvas are neither drawn nor tappable.
          if (c.bucket < 0) break;
          UiItem& item = next_slot(dl.ui, ui_count);
          // A bucket number for now; it becomes the canvas's draw position after the walk. One is
          // pushed for each item, so indexes match those of dl.ui.
          ui_item_rank.push_back(static_cast<std::uint32_t>(c.bucket));
          item.space = c.space;
          item.transform = matrix;
          item.rect = o.local_rect();
          item.source = &o;
          item.opacity = c.alpha;
          item.clipped = c.clipped;
          item.clip = c.clip;
          bool raycast = false;
          if (comp->builtin_kind_ == Component::BuiltinKind::image) {
            auto* im = static_cast<Image*>(comp);
            item.kind = UiItem::Kind::image;
            item.sprite = im->sprite.name;
            item.color = im->color;
            if (button) {
              // Button::current_tint(), with the groups above already known.
              const bool usable = button->interactable && button->enabled() && c.interactable;
              const Color tint = !usable            ? button->disabled_color
                                 : button->pressed_ ? button->pressed_color
                                                    : button->normal_color;
              item.color = {im->color.r * tint.r, im->color.g * tint.g, im->color.b * tint.b,
                            im->color.a * tint.a};
            }
            item.fill_amount = im->fill_amount;
            item.first_run = item.run_count = 0;
            item.font_size = 0;
            item.alignment = TextAlign::middle_center;
            raycast = im->raycast_target;
          } else {
            auto* t = static_cast<Text*>(comp);
            item.kind = UiItem::Kind::text;
            item.sprite.clear();
            item.fill_amount = 1;
            item.color = t->color;
            item.font_size = t->font_size;
            item.alignment = t->alignment;
            item.first_run = static_cast<std::uint32_t>(run_count);
            for (const auto& run : t->runs()) next_slot(dl.runs, run_count) = run;
            item.run_count = static_cast<std::uint32_t>(run_count) - item.first_run;
            raycast = t->raycast_target;
          }
          item.color.a *= c.alpha;
          // Alpha plays no part, so a fully faded item still becomes a target unless a group stops
          // blocking. Target and rank are pushed together to keep the two lists parallel.
          if (raycast && c.blocks) {
            hit_targets.push_back({&o, c.space, matrix, item.rect, c.clipped, c.clip});
            hit_rank.push_back(static_cast<std::uint32_t>(c.bucket));
          }
          break;
        }
        default:
          break;
      }
    }
    const auto& children = o.children();
    // Children come after the object's own items, so within one canvas they draw over it.
    for (size_t i = 0; i < children.size(); ++i) self_fn(self_fn, *children[i], c);
  };
  const Context root;
  // The kept root is walked second, so where sorting values are equal its items come later in the
  // draw order.
  for (auto* top : {screen_root, kept_root})
    for (size_t i = 0; i < top->children().size(); ++i) visit(visit, *top->children()[i], root);

  dl.ui.resize(ui_count);
  dl.runs.resize(run_count);

  // World items by draw order, ties in tree order. The order depends only on
  // the sequence of keys: when it repeats last frame's, every item is already
  // in its slot; otherwise the entries are ordered and written again.
  const size_t n = world_entries.size();
  // The length must match too: a shorter frame could repeat the first keys and leave old items
  // behind.
  if (world_in_place && n == world_keys.size()) {
    world_count = n;
  } else {
    world_keys.resize(n);
    world_slot.resize(n);
    std::vector<std::uint32_t>& order = world_order;
    order.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      order[i] = i;
      world_keys[i] = world_entries[i].order;
    }
    if (n > 1) {
      int lo = world_keys[0], hi = lo;
      bool sorted = true;
      for (size_t i = 1; i < n; ++i) {
        if (world_keys[i] < world_keys[i - 1]) sorted = false;
        lo = std::min(lo, world_keys[i]);
        hi = std::max(hi, world_keys[i]);
      }
      // The wider type keeps the difference of two extreme ints from overflowing.
      const long long span = static_cast<long long>(hi) - lo + 1;
      if (!sorted && span <= 4096) {
        // Counting sort of indexes, used while the keys lie close together; a wider span would
        // need a large count table. Keys 5, 2, 5 have lo 2 and span 4, sums 0, 1, 1, 1, 3, and end
        // as order 1, 0, 2.
        sort_counts.assign(static_cast<size_t>(span) + 1, 0);
        for (int key : world_keys) sort_counts[key - lo + 1]++;
        for (size_t r = 1; r < sort_counts.size(); ++r) sort_counts[r] += sort_counts[r - 1];
        for (std::uint32_t i = 0; i < n; ++i) order[sort_counts[world_keys[i] - lo]++] = i;
      } else if (!sorted) {
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
          return world_keys[a] < world_keys[b];
        });
      }
    }
    // Starts over, since the walk may have filled some slots and properties before the keys
    // differed.
    property_count = 0;
    world_count = 0;
    for (std::uint32_t index : order) {
      const WorldEntry& e = world_entries[index];
      // The inverse of order, kept for next frame's in-place writes: order 1, 0, 2 stores slot 1
      // for entry 0 and slot 0 for entry 1.
      world_slot[index] = static_cast<std::uint32_t>(world_count);
      fill_world_item(dl, next_slot(dl.world, world_count), e, e.object->cached_world_matrix(),
                      e.object->cached_world_z(), property_count);
    }
  }
  dl.world.resize(world_count);
  dl.properties.resize(property_count);

  // Interface items canvas by canvas: camera-space ones first, then by sorting order.
  if (ui_buckets.size() > 1) {
    // Few canvases: an insertion sort, stable and without a buffer of its own.
    std::vector<std::uint32_t>& order = bucket_order;
    order.resize(ui_buckets.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
      const UiBucket& x = ui_buckets[a];
      const UiBucket& y = ui_buckets[b];
      if (x.mode != y.mode) return x.mode < y.mode;
      return x.sorting_order < y.sorting_order;
    };
    // The comparison is strict, so canvases that compare equal keep their tree order.
    for (size_t i = 1; i < order.size(); ++i)
      for (size_t j = i; j > 0 && before(order[j], order[j - 1]); --j)
        std::swap(order[j], order[j - 1]);
    bucket_rank.resize(ui_buckets.size());
    // Turns the bucket at each position into the position of each bucket: order 2, 0, 1 gives
    // ranks 1, 2, 0.
    for (std::uint32_t r = 0; r < order.size(); ++r) bucket_rank[order[r]] = r;
    for (auto& r : ui_item_rank) r = bucket_rank[r];
    for (auto& r : hit_rank) r = bucket_rank[r];
    order_by_rank(dl.ui, ui_scratch, ui_item_rank, ui_buckets.size(), sort_counts);
    // Tap targets take the same canvas ranks as the items, so both lists agree on which canvas
    // lies on top.
    order_by_rank(hit_targets, hit_scratch, hit_rank, ui_buckets.size(), sort_counts);
  }
  if (previous) previous->make_current();
}

}  // namespace engine
