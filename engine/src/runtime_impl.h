// The runtime's internal state, shared by the engine's own sources only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/tween.h"

namespace engine {

class Button;
class Camera;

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
};

// A tap target found while building the draw list, in draw order.
struct HitTarget {
  Object* object = nullptr;
  DrawSpace space = DrawSpace::screen;
  Mat2D inverse;  // space -> object
  Rect rect;
  bool clipped = false;
  Rect clip;
};

struct Runtime::Impl {
  Runtime* self = nullptr;
  RuntimeConfig config;
  Time time;
  std::int64_t frames_done = 0;
  Input input;
  DrawList draw_list;
  bool in_frame = false;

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
  std::map<std::string, nlohmann::json> template_cache;

  std::vector<Component*> awoken;    // update order
  std::vector<Component*> to_start;  // awoken, not yet started
  bool lists_dirty = false;
  std::vector<Object*> marked;  // destroy() at end of frame
  std::vector<Component*> marked_components;

  std::vector<RoutineSlot> routines;
  RoutineId next_routine_id = 1;
  RoutineId running_routine = 0;

  std::vector<InvokeSlot> invokes;
  std::uint64_t next_invoke_sequence = 0;
  std::vector<std::size_t> due_scratch;

  std::vector<tween::Tween::Data> tweens;
  std::vector<std::uint32_t> free_tweens;

  std::vector<Camera*> cameras;
  std::vector<Component*> layout_components;  // enabled canvases and grids
  struct UiBucket {
    int mode = 0;
    int sorting_order = 0;
    int sequence = 0;
    std::vector<UiItem> items;
    std::vector<HitTarget> hits;
  };
  std::vector<UiBucket> ui_buckets;
  std::size_t ui_bucket_count = 0;
  std::vector<std::size_t> bucket_order;
  std::vector<std::pair<int, std::uint32_t>> world_keys;
  std::vector<WorldItem> world_scratch;
  std::vector<HitTarget> hit_targets;
  Button* pressed_button = nullptr;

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
  void compact_lists();
  void build_draw_list();
  void layout();
  void process_input();
  void run_routines();
  void run_invokes();
  void run_tweens();
  Status do_load(const ScreenInfo* info, const nlohmann::json* inline_screen,
                 std::string_view source);
  const ScreenInfo* find_screen(std::string_view name) const;
  const ScreenInfo* find_screen(int index) const;
  Result<nlohmann::json> template_json(const std::string& name);
  void kill_tweens_of(Object* o, Component* c);
};

// Raw tree edits for the builder: no lifecycle callbacks, no checks.
class TreeEditor {
 public:
  static void adopt(Object& parent, std::shared_ptr<Object> child) {
    child->parent_ = &parent;
    parent.children_.push_back(std::move(child));
  }
  static std::vector<std::shared_ptr<Object>>& children(Object& o) { return o.children_; }
  static void set_active_self(Object& o, bool active) { o.active_self_ = active; }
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
