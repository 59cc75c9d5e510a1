// The runtime: owns the current screen, the objects kept across loads, time,
// input, routines, deferred calls and value animations, and runs the frame.
//
// One frame, step(dt):
//   1. drain the main-thread queue (replies from workers)
//   2. input: apply fed events; interface hit-test; button clicks fire here
//   3. start() for components not yet started (in the order they were awoken)
//   4. update()
//   5. timed routines (in the order they were started)
//   6. deferred calls by name (in the order they fall due)
//   7. value animations, then late_update()
//   8. late work: destroy marked objects, then a pending screen load
//   9. layout (grids, canvases), then the draw list
// Time is advanced at the beginning of the frame, so during frame N
// time().time is the sum of the first N+1 scaled steps.
//
// Sleeping: a front end need not run frames while nothing moves. After each frame
// draw_list_version() tells whether the picture changed (a front end that drew this
// version draws nothing) and next_frame_in() when the game next needs a frame if
// nothing from outside comes first: input, a reply posted to the main thread
// (main_thread::set_wake_hook tells of those) or a resize. On waking, the front end
// hands the span it slept to pass_idle_time() and then runs an ordinary frame, so
// game time is right and an animation the wake starts begins at its start.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component_registry.h"
#include "engine/draw_list.h"
#include "engine/fields.h"
#include "engine/input.h"
#include "engine/object.h"
#include "engine/result.h"
#include "engine/time.h"

namespace engine {

struct RuntimeConfig {
  // Holds screens/*.json and templates/*.json.
  std::string data_dir;
  int screen_width = 1080;
  int screen_height = 1920;
  float fixed_step = Time::kFixedStep;
};

// Bands at the screen's edges, in screen pixels.
struct Insets {
  float left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Insets&, const Insets&) = default;
};

struct ScreenInfo {
  std::string name;
  int build_index = -1;
  std::string file;
};

class Runtime {
 public:
  explicit Runtime(RuntimeConfig config = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime game code talks to: the most recently constructed live one.
  static Runtime* current();
  void make_current();

  // --- Frames ----------------------------------------------------------------
  void step();                // one fixed step
  void step(double real_dt);  // real seconds since the last frame
  void step_frames(int count);
  // Steps fixed frames until `seconds` of game time have passed (at least one).
  void step_seconds(double seconds);
  bool in_frame() const;

  // --- Sleeping ----------------------------------------------------------------
  // Counts the frames whose draw list differed from the one before (screen loads
  // outside a frame count too).
  std::uint64_t draw_list_version() const;
  // Real seconds until the game next needs a frame, if no input or posted reply
  // comes first: 0 while anything moves (the last frame changed the picture, an
  // animation or a routine runs every frame, a component starts or a screen loads),
  // else the time of the first timed wait, deferred call or requested frame, and
  // infinity when nothing is scheduled (or game time is stopped and nothing else waits).
  double next_frame_in() const;
  // For per-frame work that waits on a clock (a countdown, a retry at a time): a
  // frame once this many real seconds have passed. Asked again each frame it applies.
  void request_frame_in(double real_seconds);
  // Why next_frame_in() is 0, in words (empty when it is not): what keeps the game awake.
  std::string awake_because() const;
  // The game slept this many real seconds before the next frame: game and real
  // time move on over it (the next frame's timed waits and calls then fall due as
  // they would have), without stepping anything, and time().slept tells the frame.
  void pass_idle_time(double real_seconds);

  // --- Screens ---------------------------------------------------------------
  // Asks for a load at the end of this frame (or the next frame, between frames).
  // Names ignore letter case. Unknown screens log an error and return false.
  bool load_screen(std::string_view name);
  bool load_screen(int build_index);
  // Loads now, outside a frame (drivers, tests). On any error the current
  // screen stays as it was and the one error is returned.
  Status load_screen_now(std::string_view name);
  Status load_screen_now(int build_index);
  // Builds a screen from JSON in memory; `source` names it in errors.
  Status load_screen_json(const nlohmann::json& screen, std::string_view source);
  // A screen holding only `message`, for a window or page whose screen failed to load:
  // the player sees why instead of a screen with dead buttons. With
  // show_load_errors set, a failed load asked for with load_screen() shows it too.
  void show_error_screen(const std::string& message);
  void set_show_load_errors(bool show);
  const std::string& screen_name() const;
  int screen_build_index() const;
  const std::vector<ScreenInfo>& screens() const;
  void rescan_screens();
  // The error of the last failed load (empty after a successful one).
  const std::string& last_load_error() const;

  // --- Objects ---------------------------------------------------------------
  // A new active object in the current screen (under `parent` if given).
  Object* create_object(std::string name, Object* parent = nullptr);
  // A copy of a template; nullptr (logged) when it is missing or malformed.
  Object* instantiate(const TemplateRef& ref, Object* parent = nullptr);
  Result<Object*> try_instantiate(const TemplateRef& ref, Object* parent = nullptr);
  // A deep copy of a live object: components and their authored fields, with
  // references into the original subtree pointing into the copy.
  Object* instantiate(const Object& original, Object* parent = nullptr);
  void destroy(Object* object);
  void destroy(Component* component);
  void keep_across_loads(Object* object);
  // First segment names a top-level object of the screen, else of the kept ones.
  Object* find(std::string_view path) const;
  std::vector<Object*> top_level_objects() const;  // screen first, then kept
  // Visits every object (active or not) in tree order.
  void for_each_object(const std::function<void(Object&)>& visit) const;
  // Runs layout now (grids and scroll views), as the end of frame does.
  void force_layout();

  // --- Subsystems --------------------------------------------------------------
  const Time& time() const;
  void set_time_scale(float scale);
  Input& input();
  const DrawList& draw_list() const;
  void set_screen_size(int width, int height);
  int screen_width() const;
  int screen_height() const;
  // What of the screen the interface may use: the device's own cut-outs and rounded
  // corners (set by the front end) and bands covered by overlays the game does not
  // draw itself, such as an advertising banner (set by whoever shows them).
  void set_device_insets(Insets insets);
  void set_overlay_insets(Insets insets);
  Insets device_insets() const;
  Insets overlay_insets() const;
  // The screen less both kinds of insets, in pixels from the top-left corner.
  Rect safe_area() const;
  ComponentRegistry& registry() const;
  const RuntimeConfig& config() const;

  struct Impl;

 private:
  // The engine's own sources reach the internal state through impl_of()
  // (runtime_impl.h); nothing above the engine can.
  friend Impl& impl_of(const Runtime& runtime);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
