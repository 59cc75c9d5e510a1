// The runtime's internal state, shared by the engine's own sources only.
#pragma once

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/tween.h"

namespace engine {

// Counts edits of parents and active flags in every runtime; objects and
// components cache their activity in the hierarchy against it, so a frame
// without such edits reads each cached answer without walking the tree.
inline std::atomic<std::uint64_t> g_hierarchy_epoch{1};
inline std::uint64_t hierarchy_epoch() {
  return g_hierarchy_epoch.load(std::memory_order_relaxed);
}
inline void bump_hierarchy_epoch() {
  g_hierarchy_epoch.fetch_add(1, std::memory_order_relaxed);
}

class Button;
class Camera;
class ScrollRect;

struct tween::Tween::Data {
  enum class Target : std::uint8_t {
    move_x,
    move_y,
    move,
    scale,
    rotate,
    group_alpha,
    image_alpha,
    custom
  };
  Target target = Target::custom;
  Object* owner = nullptr;
  Component* component = nullptr;  // the group or image, for fades
  std::function<float()> getter;
  std::function<void(float)> setter;
  Vec3 from, to;
  bool from_given = false;
  bool started = false;
  float duration = 0;
  float delay = 0;
  float elapsed = 0;  // within the current loop, after the delay
  Ease ease = kDefaultEase;
  EaseParams params;
  int loops = 1;
  int loops_done = 0;
  LoopType loop_type = LoopType::restart;
  bool unscaled = false;
  std::function<void()> on_complete;
  bool alive = false;
  std::uint32_t generation = 0;
};

struct RoutineSlot {
  RoutineId id = 0;
  Component* owner = nullptr;
  Routine::Handle handle;
  bool running = false;
  bool dead = false;
};

struct InvokeSlot {
  Component* owner = nullptr;
  std::string name;
  double due = 0;
  double interval = 0;
  bool repeating = false;
  bool dead = false;
  std::uint64_t sequence = 0;
  std::function<void()> call;  // a member function's call; empty for a call by name
};

// A tap target found while building the draw list, in draw order. The matrix
// is inverted only when a tap is tested against it.
struct HitTarget {
  Object* object = nullptr;
  DrawSpace space = DrawSpace::screen;
  Mat2D matrix;  // object -> space
  Rect rect;
  bool clipped = false;
  Rect clip;
};

// The state the frame's tree-wide phases share, each phase in a source of its own:
// layout (layout.cpp), the draw list with the tap targets (draw_list.cpp) and
// hit testing against last frame's targets (hit_testing.cpp).
struct FrameState {
  std::vector<Component*> layout_components;  // enabled canvases and grids
  // Draw-list building. Items are written in place over last frame's, so their
  // strings keep their buffers; canvases are buckets, put in order at the end.
  struct UiBucket {
    int mode = 0;
    int sorting_order = 0;
  };
  std::vector<UiBucket> ui_buckets;
  std::vector<std::uint32_t> bucket_order;
  std::vector<std::uint32_t> bucket_rank;
  std::vector<std::uint32_t> ui_item_rank;  // per dl.ui item, then per hit target
  std::vector<std::uint32_t> hit_rank;
  std::vector<UiItem> ui_scratch;
  std::vector<HitTarget> hit_scratch;
  std::vector<std::uint32_t> sort_counts;
  struct WorldEntry {
    const Component* source;  // a sprite or line renderer
    const Object* object;
    int order;
    std::uint32_t first_point, point_count;
  };
  std::vector<WorldEntry> world_entries;  // tree order
  // Last frame's draw order: the slot of each entry and its order key. While
  // the keys come in the same sequence, items are written straight to their slot.
  std::vector<std::uint32_t> world_slot;
  std::vector<int> world_keys;
  std::vector<std::uint32_t> world_order;
  std::vector<HitTarget> hit_targets;
  Button* pressed_button = nullptr;
  // A press that began over a scroll view; past the view's threshold it drags
  // the content and no longer counts as a tap on a button.
  ScrollRect* drag_scroll = nullptr;
  Vec2 drag_start;
  Vec2 drag_content_start;
  bool dragging = false;

  // Places canvases, then arranges grids.
  void layout();
  // Rebuilds `out` and the tap targets from the two trees.
  void build_draw_list(Runtime& runtime, const RuntimeConfig& config, Object* screen_root,
                       Object* kept_root, DrawList& out);
  // Runs the frame's queued input events against the tap targets.
  void process_input(Input& input);
  // Drops what points at a component that is going.
  void forget(const Component& c);

  void fill_world_item(DrawList& dl, WorldItem& w, const WorldEntry& e, const Mat2D& transform,
                       float z, size_t& property_count);
};

struct Runtime::Impl {
  Runtime* self = nullptr;
  RuntimeConfig config;
  Insets device_insets, overlay_insets;
  Time time;
  std::int64_t frames_done = 0;
  Input input;
  DrawList draw_list;
  bool in_frame = false;
  // What the front ends drew last, to tell whether a frame changed the picture.
  DrawList previous_draw_list;
  std::uint64_t draw_version = 0;
  bool last_draw_changed = true;
  double requested_frame_at = std::numeric_limits<double>::infinity();  // unscaled time
  double slept_pending = 0;

  std::shared_ptr<Object> screen_root;
  std::shared_ptr<Object> kept_root;

  std::vector<ScreenInfo> screens;
  std::string screen_name;
  int screen_index = -1;
  std::string last_error;
  struct PendingLoad {
    bool by_index = false;
    int index = -1;
    std::string name;
  };
  std::optional<PendingLoad> pending_load;
  bool show_load_errors = false;
  std::map<std::string, nlohmann::json> template_cache;

  std::vector<Component*> awoken;         // update order (those that may have an update)
  std::vector<Component*> late_updaters;  // the same, for late_update
  std::vector<Component*> to_start;       // awoken, not yet started
  bool lists_dirty = false;
  std::vector<Object*> marked;  // destroy() at end of frame
  std::vector<Component*> marked_components;

  std::vector<RoutineSlot> routines;
  RoutineId next_routine_id = 1;
  RoutineId running_routine = 0;

  std::vector<InvokeSlot> invokes;
  // Calls by a name no operation has, made while a screen's objects first run: they
  // fail that load instead of waiting for their time to come.
  std::optional<std::vector<std::string>> load_wiring_errors;
  std::uint64_t next_invoke_sequence = 0;
  std::vector<std::size_t> due_scratch;
  std::string invoke_name;

  std::vector<tween::Tween::Data> tweens;
  std::vector<std::uint32_t> free_tweens;

  std::vector<Camera*> cameras;
  FrameState frame;  // what the layout, draw-list and hit-testing phases share

  // --- helpers shared between sources ---
  std::int64_t wait_frame() const { return in_frame ? time.frame_count : time.frame_count - 1; }
  void activate_tree(Object& top);
  void deactivate_tree(Object& top);
  void enable_component(Component& c);
  void disable_component(Component& c);
  void destroy_component_now(Component& c);
  void destroy_tree_now(Object& o);
  void forget_component(Component& c);
  void run_late_work();
  void layout_and_draw() {
    frame.layout();
    frame.build_draw_list(*self, config, screen_root.get(), kept_root.get(), draw_list);
    last_draw_changed = !(draw_list == previous_draw_list);
    if (last_draw_changed) {
      last_change = first_change(previous_draw_list, draw_list);
      previous_draw_list = draw_list;
      ++draw_version;
    }
  }
  // What the last changed frame changed first, for diagnostics; found without
  // allocating, since steady frames allocate nothing.
  struct Change {
    enum Kind : std::uint8_t { size, count, world, ui, other } kind = other;
    std::size_t index = 0;
  };
  Change last_change;
  static Change first_change(const DrawList& before, const DrawList& now);
  std::string describe(const Change& change) const;
  // When the next frame is needed (real seconds) and, when that is now, why.
  struct Wakefulness {
    double in = std::numeric_limits<double>::infinity();
    std::string because;
  };
  Wakefulness wakefulness() const;
  void compact_lists();
  void run_routines();
  void run_invokes();
  void run_tweens();
  Status do_load(const ScreenInfo* info, const nlohmann::json* inline_screen,
                 std::string_view source);
  const ScreenInfo* find_screen(std::string_view name) const;
  const ScreenInfo* find_screen(int index) const;
  Result<const nlohmann::json*> template_json(const std::string& name);
  void kill_tweens_of(Object* o, Component* c);
};

inline Runtime::Impl& impl_of(const Runtime& runtime) {
  return *runtime.impl_;
}

// Raw tree edits for the builder: no lifecycle callbacks, no checks.
class TreeEditor {
 public:
  static void adopt(Object& parent, std::shared_ptr<Object> child) {
    child->parent_ = &parent;
    child->hierarchy_changed();
    parent.children_.push_back(std::move(child));
  }
  static void set_parent_raw(Object& o, Object* parent) {
    if (o.parent_) ++o.parent_->child_changes_;
    o.parent_ = parent;
    o.hierarchy_changed();
  }
  static std::vector<std::shared_ptr<Object>>& children(Object& o) { return o.children_; }
  static void set_active_self(Object& o, bool active) {
    o.active_self_ = active;
    o.hierarchy_changed();
  }
  static void set_enabled_flag(Component& c, bool enabled) { c.enabled_ = enabled; }
  static std::shared_ptr<Object> make_root(Runtime* rt, const char* name, bool live) {
    auto root = std::make_shared<Object>(rt, name);
    root->is_root_container_ = true;
    root->live_root_ = live;
    return root;
  }
};

// Screen building (screen_builder.cpp).
// Builds the objects of `list` (a JSON array at `pointer`) under `parent`, which
// belongs to a detached tree. Errors name `source` and the JSON path.
Status build_objects(Runtime& runtime, const nlohmann::json& list, const std::string& pointer,
                     Object& parent, const std::string& source);
// Serialises an object subtree to the screen format, for copying.
nlohmann::json write_object(const Object& object);
// Builds one object (JSON object format) as a new child of `parent`, resolving
// references inside it; `external` maps "$ptr" references.
Result<Object*> build_single(Runtime& runtime, const nlohmann::json& object_json, Object& parent,
                             const std::string& source);

}  // namespace engine
