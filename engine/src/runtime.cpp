// The frame loop and everything it owns: lifecycle dispatch, routines,
// deferred calls, destruction and screen loads.
#include "engine/runtime.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include "engine/button.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/platform/atomic_file.h"
#include "engine/scroll_rect.h"
#include "engine/strings.h"
#include "runtime_impl.h"

namespace engine {

namespace {
// Runs the game frame by frame and owns what lives between frames. step() advances the clocks,
// takes in posted calls and input, then runs start, update, routines, deferred calls, tweens and
// late update, and ends with destruction, a requested screen load and drawing. Callbacks may
// change the tree meanwhile, so loops go by index, removal is marked first, and the raw-pointer
// lists are compacted before the objects behind them are released. g_current is shared by all
// runtimes; step() and do_load switch it and put it back.
Runtime* g_current = nullptr;
// Slack in seconds for time comparisons: a deadline missed by no more than this counts as reached.
constexpr double kTimeEpsilon = 1e-9;

// Compares byte by byte, ignoring case. The casts are needed because std::tolower does not accept
// negative values.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::shared_ptr<Object> make_root(Runtime* rt, const char* name, bool live) {
  return TreeEditor::make_root(rt, name, live);
}

// Visits components of a subtree in tree order; tolerant of changes made by the
// callbacks (children and components are re-read by index each step).
template <class F>
void for_each_component(Object& o, bool only_active_self, F&& f) {
  if (only_active_self && !o.active_self()) return;
  for (size_t i = 0; i < o.components().size(); ++i) f(*o.components()[i]);
  for (size_t i = 0; i < o.children().size(); ++i) {
    auto keep = o.children()[i];
    for_each_component(*keep, only_active_self, f);
  }
}
}  // namespace

// --- Lifecycle ----------------------------------------------------------------

void Runtime::Impl::enable_component(Component& c) {
  // The flag pairs the callbacks: on_enable does not run twice without an on_disable between. It
  // is set before the call, so a nested activation from inside on_enable does nothing here.
  if (c.enabled_called_ || c.destroyed_) return;
  c.enabled_called_ = true;
  c.on_enable();
}

void Runtime::Impl::disable_component(Component& c) {
  if (!c.enabled_called_) return;
  c.enabled_called_ = false;
  c.on_disable();
}

// Wakes and enables a subtree, parents before children and components in order. Calling it again
// on a live tree is harmless, because awoken_ and enabled_called_ hold back repeated callbacks.
void Runtime::Impl::activate_tree(Object& top) {
  auto visit = [&](auto& self, Object& o) -> void {
    if (!o.active_self() || o.destroyed_) return;
    for (size_t i = 0; i < o.components_.size(); ++i) {
      // Checked for each component, since the awake() or on_enable() of the one before may have
      // switched this object or a parent off.
      if (!o.active_in_hierarchy()) return;
      Component& c = *o.components_[i];
      if (c.destroyed_) continue;
      if (!c.awoken_) {
        // Flag and lists come before awake(), so a nested activate_tree started by awake() does
        // not wake the same component again.
        c.awoken_ = true;
        awoken.push_back(&c);
        late_updaters.push_back(&c);
        to_start.push_back(&c);
        c.awake();
      }
      if (c.enabled_ && o.active_in_hierarchy()) enable_component(c);
    }
    for (size_t i = 0; i < o.children_.size(); ++i) {
      // Holds the child alive while its callbacks run, even if they take it out of the list.
      auto keep = o.children_[i];
      self(self, *keep);
    }
  };
  visit(visit, top);
}

void Runtime::Impl::deactivate_tree(Object& top) {
  // `top` itself has just been switched off (or moved); below it, subtrees that
  // were already inactive have nothing to switch off.
  auto off = [&](Component& c) {
    disable_component(c);
    c.stop_all_routines();
  };
  for (size_t i = 0; i < top.components_.size(); ++i) off(*top.components_[i]);
  for (size_t i = 0; i < top.children_.size(); ++i) {
    auto keep = top.children_[i];
    for_each_component(*keep, true, off);
  }
}

// Cuts the ties that the runtime's lists have to a component. The three lifecycle lists are only
// flagged, because a loop may be going through them by index right now.
void Runtime::Impl::forget_component(Component& c) {
  c.destroyed_ = true;
  c.lifetime_.reset();
  for (auto& slot : routines) {
    if (slot.owner != &c || slot.dead) continue;
    slot.dead = true;
    // A coroutine frame must not be destroyed while it executes. A routine that destroys its own
    // component is only marked dead here, and run_routines frees the frame once resume() returns.
    if (!slot.running && slot.handle) {
      slot.handle.destroy();
      slot.handle = {};
    }
  }
  for (auto& i : invokes)
    if (i.owner == &c) i.dead = true;
  kill_tweens_of(nullptr, &c);
  cameras.erase(std::remove(cameras.begin(), cameras.end(), &c), cameras.end());
  frame.forget(c);
  lists_dirty = true;
}

void Runtime::Impl::destroy_component_now(Component& c) {
  // May be reached twice, through a marked component and through its object; the second time does
  // nothing.
  if (c.destroyed_) return;
  disable_component(c);
  // A component that never ran awake(), such as one from a screen that failed to build, gets no
  // on_destroy either.
  if (c.awoken_) c.on_destroy();
  forget_component(c);
}

// The object is flagged first, so activate_tree skips it if a callback tries to wake it. Its own
// components go before its children. Memory is not released here; that happens when the parent's
// shared_ptr is dropped.
void Runtime::Impl::destroy_tree_now(Object& o) {
  o.destroyed_ = true;
  for (size_t i = 0; i < o.components_.size(); ++i) destroy_component_now(*o.components_[i]);
  for (size_t i = 0; i < o.children_.size(); ++i) {
    auto keep = o.children_[i];
    destroy_tree_now(*keep);
  }
  kill_tweens_of(&o, nullptr);
}

// Reads destroyed_ through raw pointers, so it has to run while the destroyed components are still
// in memory.
void Runtime::Impl::compact_lists() {
  if (!lists_dirty) return;
  auto gone = [](Component* c) { return c->destroyed_; };
  awoken.erase(std::remove_if(awoken.begin(), awoken.end(), gone), awoken.end());
  late_updaters.erase(std::remove_if(late_updaters.begin(), late_updaters.end(), gone),
                      late_updaters.end());
  to_start.erase(std::remove_if(to_start.begin(), to_start.end(), gone), to_start.end());
  lists_dirty = false;
}

void Runtime::Impl::run_late_work() {
  // Destruction may mark more objects (from on_destroy), so repeat until quiet.
  std::vector<std::shared_ptr<Object>> doomed;
  while (!marked.empty() || !marked_components.empty()) {
    // The batch is moved out before any callback runs, so marks added by on_destroy collect in a
    // fresh list for the next round.
    auto objects = std::move(marked);
    marked.clear();
    auto comps = std::move(marked_components);
    marked_components.clear();
    for (Component* c : comps) destroy_component_now(*c);
    for (Object* o : objects) {
      // A descendant of an object already taken is handled with it.
      destroy_tree_now(*o);
      if (o->parent_) {
        auto& siblings = o->parent_->children_;
        auto it = std::find_if(siblings.begin(), siblings.end(),
                               [o](const auto& c) { return c.get() == o; });
        if (it != siblings.end()) {
          // Kept alive until the loop has ended, since later rounds and the lifecycle lists may
          // still point to it.
          doomed.push_back(*it);
          siblings.erase(it);
          TreeEditor::set_parent_raw(*o, nullptr);
        }
      }
    }
  }
  // Must come before doomed.clear(), which may free the components that these lists still point
  // to.
  compact_lists();
  doomed.clear();
  if (pending_load) {
    PendingLoad load = *pending_load;
    // Cleared before loading, so a request made by the new screen's awake() is kept for later, and
    // the nested run_late_work of the error screen does not start the same load again.
    pending_load.reset();
    // Looked up anew rather than kept as a pointer, because rescan_screens empties the list that
    // such a pointer would refer to.
    const ScreenInfo* info = load.by_index ? find_screen(load.index) : find_screen(load.name);
    Status s = do_load(info, nullptr, load.by_index ? std::to_string(load.index) : load.name);
    if (!s) {
      log::error(s.error());
      if (show_load_errors) self->show_error_screen(s.error());
    }
  }
}

// --- Frame ----------------------------------------------------------------------

Runtime::Runtime(RuntimeConfig config) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->config = std::move(config);
  impl_->screen_root = make_root(this, "<screen>", true);
  impl_->kept_root = make_root(this, "<kept>", true);
  impl_->draw_list.screen_width = impl_->config.screen_width;
  impl_->draw_list.screen_height = impl_->config.screen_height;
  g_current = this;
  rescan_screens();
  // Every runtime starts in English with the table of its data; a front end then picks
  // the player's language. The table is read once per process unless it has none yet.
  Strings& table = strings();
  if (table.languages().empty() && !impl_->config.data_dir.empty()) {
    const std::filesystem::path dir = std::filesystem::path(impl_->config.data_dir) / "strings";
    std::error_code ec;
    if (std::filesystem::exists(dir / "languages.json", ec)) {
      if (Status loaded = table.load_dir(dir); !loaded) log::error(loaded.error());
    }
  }
  table.set_language("en");
}

// Callbacks run first, while the trees are still whole; then the leftover routine frames are
// freed, and last the objects.
Runtime::~Runtime() {
  auto& impl = *impl_;
  for (auto& o : impl.screen_root->children_) impl.destroy_tree_now(*o);
  for (auto& o : impl.kept_root->children_) impl.destroy_tree_now(*o);
  for (auto& slot : impl.routines)
    if (slot.handle) slot.handle.destroy();
  impl.routines.clear();
  impl.screen_root->children_.clear();
  impl.kept_root->children_.clear();
  // Another runtime that has become current in the meantime stays so.
  if (g_current == this) g_current = nullptr;
}

Runtime* Runtime::current() {
  return g_current;
}
void Runtime::make_current() {
  g_current = this;
}

void Runtime::step() {
  step(impl_->config.fixed_step);
}

void Runtime::step_frames(int count) {
  for (int i = 0; i < count; ++i) step();
}

// Takes at least one step, even for 0 seconds, and ends on the first step that reaches the target:
// 0.05 s with steps of 0.02 s takes three. A time scale of 0 ends it too, as game time would stand
// still and the loop would not finish.
void Runtime::step_seconds(double seconds) {
  const double until = impl_->time.time + seconds;
  do {
    step();
  } while (impl_->time.time + kTimeEpsilon < until && impl_->time.time_scale > 0);
}

bool Runtime::in_frame() const {
  return impl_->in_frame;
}

// The order of the phases is what callbacks rely on: start() comes before a component's first
// update(), and late_update() sees the results of routines, deferred calls and tweens. Negative
// time counts as 0.
void Runtime::step(double real_dt) {
  auto& impl = *impl_;
  Runtime* previous = g_current;
  g_current = this;
  if (real_dt < 0) real_dt = 0;
  Time& t = impl.time;
  t.frame_count = impl.frames_done;
  t.slept = impl.slept_pending;
  impl.slept_pending = 0;
  // The frame now beginning fulfils a request due by its end, so the request is cleared. This
  // happens before the callbacks, so that one they make during the frame survives.
  if (impl.requested_frame_at <= t.unscaled_time + real_dt + kTimeEpsilon)
    impl.requested_frame_at = std::numeric_limits<double>::infinity();
  t.unscaled_delta_time = static_cast<float>(real_dt);
  t.delta_time = static_cast<float>(real_dt) * t.time_scale;
  t.unscaled_time += real_dt;
  t.time += t.delta_time;
  impl.in_frame = true;

  main_thread::drain();
  impl.frame.process_input(impl.input);

  // Start: components awoken before this point, in awake order.
  for (size_t i = 0; i < impl.to_start.size(); ++i) {
    // The size is read anew on each turn, so a component awoken by another's start() gets its own
    // start() in the same frame. Inactive ones stay in the list until they are active.
    Component* c = impl.to_start[i];
    if (c->destroyed_ || c->started_ || !c->is_active_and_enabled()) continue;
    c->started_ = true;
    c->start();
  }
  impl.to_start.erase(std::remove_if(impl.to_start.begin(), impl.to_start.end(),
                                     [](Component* c) { return c->started_ || c->destroyed_; }),
                      impl.to_start.end());

  // Components whose update() is the base one (it says so on its first call)
  // leave the list, so a screen of plain renderers costs nothing here.
  bool prune = false;
  // Components added during the loop wait for the next frame. The second bound guards against the
  // list getting shorter during a callback.
  const size_t n = impl.awoken.size();
  for (size_t i = 0; i < n && i < impl.awoken.size(); ++i) {
    Component* c = impl.awoken[i];
    if (c->no_update_) continue;
    if (c->started_ && !c->destroyed_ && c->is_active_and_enabled()) {
      c->update();
      prune = prune || c->no_update_;
    }
  }
  if (prune)
    impl.awoken.erase(std::remove_if(impl.awoken.begin(), impl.awoken.end(),
                                     [](Component* c) { return c->no_update_; }),
                      impl.awoken.end());

  // Routines go before deferred calls and tweens, so a call or tween that a routine adds can
  // already be handled in this frame.
  impl.run_routines();
  impl.run_invokes();
  impl.run_tweens();
  prune = false;
  const size_t m = impl.late_updaters.size();
  for (size_t i = 0; i < m && i < impl.late_updaters.size(); ++i) {
    Component* c = impl.late_updaters[i];
    if (c->no_late_update_) continue;
    if (c->started_ && !c->destroyed_ && c->is_active_and_enabled()) {
      c->late_update();
      prune = prune || c->no_late_update_;
    }
  }
  if (prune)
    impl.late_updaters.erase(std::remove_if(impl.late_updaters.begin(), impl.late_updaters.end(),
                                            [](Component* c) { return c->no_late_update_; }),
                             impl.late_updaters.end());

  // Destruction and loading wait until the phase loops are done, so those loops do not lose
  // objects marked by destroy() halfway.
  impl.run_late_work();
  impl.in_frame = false;
  impl.layout_and_draw();
  impl.frames_done++;
  // Callbacks of the first frame see frame_count 0; after it the count reads 1.
  t.frame_count = impl.frames_done;
  g_current = previous ? previous : this;
}

std::uint64_t Runtime::draw_list_version() const {
  return impl_->draw_version;
}

namespace {

std::string name_of(const Component* c) {
  return c ? c->object().path() : std::string("?");
}

}  // namespace

// Sizes and counts are compared first, which makes indexing `before` with an index of `now` valid
// in the loops. `other` is what remains when neither item list differs.
Runtime::Impl::Change Runtime::Impl::first_change(const DrawList& before, const DrawList& now) {
  if (before.screen_width != now.screen_width || before.screen_height != now.screen_height)
    return {Change::size, 0};
  if (before.world.size() != now.world.size() || before.ui.size() != now.ui.size())
    return {Change::count, 0};
  for (size_t i = 0; i < now.world.size(); ++i)
    if (!(before.world[i] == now.world[i])) return {Change::world, i};
  for (size_t i = 0; i < now.ui.size(); ++i)
    if (!(before.ui[i] == now.ui[i])) return {Change::ui, i};
  return {Change::other, 0};
}

// The index is used on the current draw_list, so the change must come from a comparison with that
// same list.
std::string Runtime::Impl::describe(const Change& change) const {
  switch (change.kind) {
    case Change::size:
      return "the screen size";
    case Change::count:
      return "the number of items drawn";
    case Change::world:
      return "world item " + draw_list.world[change.index].sprite;
    case Change::ui: {
      const UiItem& item = draw_list.ui[change.index];
      // A text item is described by its first run; without a valid run it falls through to the
      // sprite name.
      if (item.kind == UiItem::Kind::text && item.run_count > 0 &&
          item.first_run < draw_list.runs.size())
        return "text \"" + draw_list.runs[item.first_run].text + "\"";
      return "image " + item.sprite;
    }
    case Change::other:
      break;
  }
  return "a text, shader value, line or the camera";
}

// Works out how many real seconds the game can sleep without missing anything. Whatever needs the
// next frame returns 0 at once with a reason; otherwise the nearest deadline wins, and infinity
// means that nothing is planned.
Runtime::Impl::Wakefulness Runtime::Impl::wakefulness() const {
  const Impl& impl = *this;
  Wakefulness w;
  const auto now = [&](std::string why) {
    w.in = 0;
    w.because = std::move(why);
    return w;
  };
  if (impl.last_draw_changed)
    return now("the last frame changed " + impl.describe(impl.last_change));
  if (impl.pending_load) return now("a screen loads");
  if (!impl.marked.empty() || !impl.marked_components.empty()) return now("objects are destroyed");
  if (main_thread::pending() > 0) return now("a reply is posted");
  for (const Component* c : impl.to_start)
    if (!c->destroyed_ && !c->started_ && c->is_active_and_enabled())
      return now("a component starts on " + name_of(c));
  for (const auto& tween : impl.tweens)
    if (tween.alive)
      return now("a value animation runs on " +
                 (tween.owner ? tween.owner->path() : name_of(tween.component)));
  const Time& t = impl.time;
  // Turns a game-time deadline into real seconds: 4 game seconds at scale 2 are 2 real ones. While
  // paused the deadline does not come nearer, hence infinity.
  const auto game_seconds_until = [&](double until) {
    return t.time_scale > 0 ? std::max(0.0, (until - t.time) / t.time_scale)
                            : std::numeric_limits<double>::infinity();
  };
  w.in = std::max(0.0, impl.requested_frame_at - t.unscaled_time);
  if (w.in == 0) w.because = "a frame was requested";
  for (const RoutineSlot& slot : impl.routines) {
    if (slot.dead || !slot.handle) continue;
    const Wait& wait = slot.handle.promise().wait;
    switch (wait.kind) {
      case WaitKind::none:
      // These kinds have no known end time, so each frame must come to check them.
      case WaitKind::next_frame:
      case WaitKind::predicate:
        return now("a routine of " + name_of(slot.owner) + " runs every frame");
      case WaitKind::completion:
        // Whoever completes it wakes the game (a reply is posted); done already, it
        // resumes next frame.
        if (wait.completion && wait.completion->done)
          return now("a routine of " + name_of(slot.owner) + " resumes");
        break;
      case WaitKind::game_seconds:
        w.in = std::min(w.in, game_seconds_until(wait.until));
        break;
      case WaitKind::real_seconds:
        w.in = std::min(w.in, std::max(0.0, wait.until - t.unscaled_time));
        break;
    }
  }
  for (const InvokeSlot& call : impl.invokes)
    if (!call.dead) w.in = std::min(w.in, game_seconds_until(call.due));
  // Reached with 0 and no reason when a timed wait or a deferred call is already due.
  if (w.in == 0 && w.because.empty()) w.because = "a timer is due";
  return w;
}

double Runtime::next_frame_in() const {
  return impl_->wakefulness().in;
}

std::string Runtime::awake_because() const {
  return impl_->wakefulness().because;
}

// The earliest request wins: asking for 5 s after 2 s changes nothing. Negative values count as
// now.
void Runtime::request_frame_in(double real_seconds) {
  auto& impl = *impl_;
  impl.requested_frame_at =
      std::min(impl.requested_frame_at, impl.time.unscaled_time + std::max(0.0, real_seconds));
}

// Moves both clocks over a sleep without running a frame. The next step() reports the sum as
// `slept`, and its delta times leave the sleep out. The test written with `!` also turns away NaN.
void Runtime::pass_idle_time(double real_seconds) {
  if (!(real_seconds > 0)) return;
  auto& impl = *impl_;
  impl.time.unscaled_time += real_seconds;
  impl.time.time += real_seconds * impl.time.time_scale;
  impl.slept_pending += real_seconds;
}

void Runtime::Impl::run_routines() {
  // Routines added while others are resumed are not visited in this pass.
  const size_t n = routines.size();
  for (size_t i = 0; i < n; ++i) {
    // `running` keeps a routine from being resumed again while it is still on the call stack.
    if (routines[i].dead || routines[i].running) continue;
    const Wait& w = routines[i].handle.promise().wait;
    bool ready = false;
    switch (w.kind) {
      case WaitKind::none:
        ready = true;
        break;
      case WaitKind::next_frame:
        ready = time.frame_count > w.frame;
        // Asks for a later frame than the one set_wait recorded. The timed waits below do the
        // same, so even a wait of 0 seconds cannot end within its recorded frame.
        break;
      case WaitKind::game_seconds:
        ready = time.frame_count > w.frame && time.time + kTimeEpsilon >= w.until;
        break;
      case WaitKind::real_seconds:
        ready = time.frame_count > w.frame && time.unscaled_time + kTimeEpsilon >= w.until;
        break;
      case WaitKind::completion:
        ready = w.completion && w.completion->done;
        break;
      case WaitKind::predicate:
        // A wait without a predicate is ready at once.
        ready = !w.predicate || w.predicate();
        break;
    }
    if (!ready) continue;
    const RoutineId id = routines[i].id;
    Routine::Handle h = routines[i].handle;
    routines[i].running = true;
    // Saved and put back, so resuming a routine from inside another leaves the outer id in place.
    const RoutineId outer = running_routine;
    running_routine = id;
    h.resume();
    running_routine = outer;
    RoutineSlot& slot = routines[i];  // re-read: the vector may have grown
    slot.running = false;
    // Dead here means that forget_component ran during resume() and left the frame for this place
    // to free.
    if (slot.dead || h.done()) {
      if (slot.handle) slot.handle.destroy();
      slot.handle = {};
      slot.dead = true;
    }
  }
  routines.erase(std::remove_if(routines.begin(), routines.end(),
                                [](const RoutineSlot& s) { return s.dead && !s.running; }),
                 routines.end());
}

void Runtime::Impl::run_invokes() {
  // Paused game time holds every deferred call, even one due right now.
  if (time.time_scale <= 0) return;
  due_scratch.clear();
  // Due calls are gathered first, so one added by a call of this pass waits for a later one.
  // Indexes are stored because growth of the vector would invalidate pointers.
  for (size_t i = 0; i < invokes.size(); ++i)
    if (!invokes[i].dead && time.time + kTimeEpsilon >= invokes[i].due) due_scratch.push_back(i);
  // Earlier deadlines go first; equal ones run by sequence number, which makes the order
  // repeatable.
  std::sort(due_scratch.begin(), due_scratch.end(), [&](size_t a, size_t b) {
    if (invokes[a].due != invokes[b].due) return invokes[a].due < invokes[b].due;
    return invokes[a].sequence < invokes[b].sequence;
  });
  for (size_t k = 0; k < due_scratch.size(); ++k) {
    const size_t i = due_scratch[k];
    // An earlier call of this pass may have ended this one.
    if (invokes[i].dead) continue;
    Component* owner = invokes[i].owner;
    if (invokes[i].repeating) {
      // Counting from the old deadline keeps the rhythm: due 1.0, interval 0.5, run at 1.02 gives
      // 1.5. If that has passed too, say at time 3.0, the lines below set 3.5 and drop the missed
      // runs. Interval 0 means once per frame.
      invokes[i].due = invokes[i].interval > 0 ? invokes[i].due + invokes[i].interval : time.time;
      // Never run twice in one frame, even when far behind.
      if (invokes[i].due + kTimeEpsilon <= time.time && invokes[i].interval > 0) {
        invokes[i].due = time.time + invokes[i].interval;
      }
    } else {
      // Marked only; erasing now would shift the indexes still waiting in due_scratch.
      invokes[i].dead = true;
    }
    if (owner->destroyed_) continue;
    if (invokes[i].call) {
      // A copy: the list may grow during the call.
      const auto call = invokes[i].call;
      call();
      continue;
    }
    // A copy (the list may grow during the call) into a buffer kept for it.
    invoke_name = invokes[i].name;
    owner->call_operation(invoke_name);
  }
  invokes.erase(
      std::remove_if(invokes.begin(), invokes.end(), [](const InvokeSlot& s) { return s.dead; }),
      invokes.end());
}

// --- Screens --------------------------------------------------------------------

namespace {

// A screen file's top-level "name" and "build_index", read up to the point where
// both are known (the game's files start with them): the objects, most of a
// screen file, are parsed when the screen loads. Broken before then, the file gives
// neither; broken after, it fails when it loads.
struct ScreenHeader : nlohmann::json_sax<nlohmann::json> {
  std::optional<std::string> name;
  std::optional<int> build_index;
  bool broken = false;
  int depth = 0;
  bool top_is_object = false;
  std::string key_at_top;

  // Depth 1 is inside the outermost object. Without the depth test, the "name" of an object
  // further down would be taken for the screen's.
  bool at_top(const char* wanted) const {
    return depth == 1 && top_is_object && key_at_top == wanted;
  }
  // The parser stops when a handler returns false, so this ends the reading as soon as both values
  // are known. Such a stop does not go through parse_error and leaves `broken` false.
  bool more() const { return !name || !build_index; }
  template <class Integer>
  bool integer(Integer v) {
    // A number that does not fit an int is ignored instead of being cut down to a wrong index.
    if (at_top("build_index") && std::in_range<int>(v)) build_index = static_cast<int>(v);
    return more();
  }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t v) override { return integer(v); }
  bool number_unsigned(number_unsigned_t v) override { return integer(v); }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t& v) override {
    if (at_top("name")) name = v;
    return more();
  }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    // Stays false for a top-level array, whose elements also sit at depth 1 but have no keys.
    if (depth++ == 0) top_is_object = true;
    return true;
  }
  bool key(string_t& k) override {
    if (depth == 1) key_at_top = k;
    return true;
  }
  bool end_object() override { return --depth, true; }
  bool start_array(std::size_t) override { return ++depth, true; }
  bool end_array() override { return --depth, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    broken = true;
    return false;
  }
};

}  // namespace

// Rebuilds the list from the data directory. Pointers to earlier ScreenInfo entries are invalid
// afterwards. A missing directory leaves the list empty without an error.
void Runtime::rescan_screens() {
  auto& impl = *impl_;
  impl.screens.clear();
  namespace fs = std::filesystem;
  if (impl.config.data_dir.empty()) return;
  const fs::path dir = fs::path(impl.config.data_dir) / "screens";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  // A directory has no fixed order. Since find_screen takes the first match, sorting makes the
  // choice between equal names or indexes the same each time.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    ScreenInfo info;
    info.file = file.string();
    // The file name without ".json" serves as the name if the header gives none or cannot be read.
    info.name = file.stem().string();
    if (const auto text = read_whole_file(file)) {
      ScreenHeader header;
      nlohmann::json::sax_parse(*text, &header);
      if (!header.broken) {
        if (header.name) info.name = *header.name;
        if (header.build_index) info.build_index = *header.build_index;
      }
    }
    impl.screens.push_back(std::move(info));
  }
}

const ScreenInfo* Runtime::Impl::find_screen(std::string_view name) const {
  for (const auto& s : screens)
    if (iequals(s.name, name)) return &s;
  return nullptr;
}

const ScreenInfo* Runtime::Impl::find_screen(int index) const {
  for (const auto& s : screens)
    if (s.build_index == index) return &s;
  return nullptr;
}

// Only notes the request; the load happens in run_late_work, so the calling component's screen
// stays until then. A second request replaces the first. False means that no such screen is listed
// and nothing was noted.
bool Runtime::load_screen(std::string_view name) {
  if (!impl_->find_screen(name)) {
    log::error("no screen named \"" + std::string(name) + "\"");
    return false;
  }
  impl_->pending_load = Impl::PendingLoad{false, -1, std::string(name)};
  return true;
}

bool Runtime::load_screen(int build_index) {
  if (!impl_->find_screen(build_index)) {
    log::error("no screen with build index " + std::to_string(build_index));
    return false;
  }
  impl_->pending_load = Impl::PendingLoad{true, build_index, {}};
  return true;
}

// Loads before it returns, unlike load_screen. Pending destruction and an earlier requested load
// are finished first, so they cannot hit the new screen later.
Status Runtime::load_screen_now(std::string_view name) {
  const ScreenInfo* info = impl_->find_screen(name);
  if (!info) {
    impl_->last_error = "no screen named \"" + std::string(name) + "\"";
    return Status::failure(impl_->last_error);
  }
  impl_->run_late_work();
  Status s = impl_->do_load(info, nullptr, info->file);
  impl_->layout_and_draw();
  return s;
}

Status Runtime::load_screen_now(int build_index) {
  const ScreenInfo* info = impl_->find_screen(build_index);
  if (!info) {
    impl_->last_error = "no screen with build index " + std::to_string(build_index);
    return Status::failure(impl_->last_error);
  }
  return load_screen_now(info->name);
}

Status Runtime::load_screen_json(const nlohmann::json& screen, std::string_view source) {
  impl_->run_late_work();
  Status s = impl_->do_load(nullptr, &screen, source);
  impl_->layout_and_draw();
  return s;
}

// Builds a small screen in memory and sends it through the normal load, so it replaces the current
// screen.
void Runtime::show_error_screen(const std::string& message) {
  using nlohmann::json;
  const json text = {{"type", "Text"},
                     {"fields", {{"text", message}, {"font_size", 28}, {"color", "#FFFFFFFF"}}}};
  const json screen = {
      {"name", "LoadError"},
      {"objects",
       json::array(
           {{{"name", "LoadError"},
             {"components", json::array({{{"type", "Canvas"}}})},
             {"children",
              json::array(
                  {{{"name", "Message"},
                    {"rect",
                     {{"anchor_min", {0, 0}}, {"anchor_max", {1, 1}}, {"size", {-80, -80}}}},
                    {"components", json::array({text})}}})}}})}};
  // A failure here is only logged; showing another error screen for it could go round without end.
  if (Status shown = load_screen_json(screen, "load error"); !shown) log::error(shown.error());
}

void Runtime::set_show_load_errors(bool show) {
  impl_->show_load_errors = show;
}

// Takes either a listed screen or ready JSON. All reading and building comes before the old screen
// is touched, so an error up to that point leaves the running screen as it was.
Status Runtime::Impl::do_load(const ScreenInfo* info, const nlohmann::json* inline_screen,
                              std::string_view source_name) {
  Runtime* previous = g_current;
  g_current = self;
  // Every failure goes through here, so last_error is set and the previous current runtime is
  // restored on each of these paths.
  auto fail = [&](std::string message) {
    last_error = std::move(message);
    g_current = previous ? previous : self;
    return Status::failure(last_error);
  };
  if (!info && !inline_screen) return fail("no such screen: \"" + std::string(source_name) + "\"");
  std::string source = info ? info->file : std::string(source_name);
  nlohmann::json parsed;
  const nlohmann::json* screen = inline_screen;
  if (!screen) {
    const auto text = read_whole_file(info->file);
    if (!text) return fail(source + ": cannot open the file");
    try {
      parsed = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::parse_error& e) {
      return fail(source + ": not valid JSON (" + e.what() + ")");
    }
    screen = &parsed;
  }
  if (!screen->is_object()) return fail(source + ": /: a screen file holds one JSON object");
  if (!screen->contains("objects") || !(*screen)["objects"].is_array())
    return fail(source + ": /objects: missing list of objects");
  std::string name = info ? info->name : std::string(source_name);
  int index = info ? info->build_index : -1;
  // Values in the screen itself win over those from the list, which may be older than the file.
  if (screen->contains("name") && (*screen)["name"].is_string()) name = (*screen)["name"];
  if (screen->contains("build_index") && (*screen)["build_index"].is_number_integer())
    index = (*screen)["build_index"];

  // Build detached: nothing of the new screen runs and nothing of the old one
  // changes until the whole file has been read and every reference resolved.
  auto build_root = make_root(self, "<build>", false);
  Status built = build_objects(*self, (*screen)["objects"], "/objects", *build_root, source);
  if (!built) {
    // These objects were never activated, so destroying them calls neither on_disable nor
    // on_destroy.
    for (auto& o : build_root->children_) destroy_tree_now(*o);
    compact_lists();
    return fail(built.error());
  }

  // Tear down the old screen (the kept objects stay).
  auto old = std::move(screen_root->children_);
  screen_root->children_.clear();
  for (auto& o : old) {
    screen_root->children_.push_back(o);  // keep paths valid during callbacks
  }
  // Goes through the copy, because callbacks may change screen_root's own list.
  for (size_t i = 0; i < old.size(); ++i) destroy_tree_now(*old[i]);
  screen_root->children_.clear();
  compact_lists();
  // Drops marks on objects that are already destroyed or detached; run_late_work would otherwise
  // follow their pointers after the release below. Marks on kept objects remain.
  marked.erase(std::remove_if(marked.begin(), marked.end(),
                              [](Object* o) { return !o->parent_ || o->destroyed_; }),
               marked.end());
  // Someone else may still hold one of these objects, and it must not go on pointing into the
  // tree.
  for (auto& o : old) TreeEditor::set_parent_raw(*o, nullptr);
  old.clear();
  // Press and drag state refers to components of the old screen and would dangle.
  frame.pressed_button = nullptr;
  frame.drag_scroll = nullptr;
  frame.dragging = false;

  for (auto& o : build_root->children_) {
    TreeEditor::set_parent_raw(*o, screen_root.get());
    screen_root->children_.push_back(o);
  }
  build_root->children_.clear();
  screen_name = name;
  screen_index = index;
  last_error.clear();
  // A copy, since awake() may add or remove top-level objects while the loop runs.
  const auto tops = screen_root->children_;
  // Exists only while the new screen is being activated. An entry makes the load report failure,
  // although the new screen is already in place by then.
  load_wiring_errors.emplace();
  for (auto& o : tops)
    if (!o->destroyed_) activate_tree(*o);
  const std::vector<std::string> wiring = std::move(*load_wiring_errors);
  load_wiring_errors.reset();
  if (!wiring.empty()) return fail(source + ": " + wiring.front());
  g_current = previous ? previous : self;
  log::info("screen \"" + name + "\" loaded");
  return Status::ok();
}

const std::string& Runtime::screen_name() const {
  return impl_->screen_name;
}
int Runtime::screen_build_index() const {
  return impl_->screen_index;
}
const std::vector<ScreenInfo>& Runtime::screens() const {
  return impl_->screens;
}
const std::string& Runtime::last_load_error() const {
  return impl_->last_error;
}

// --- Objects --------------------------------------------------------------------

Object* Runtime::create_object(std::string name, Object* parent) {
  // Without a parent the object goes to the current screen's root and ends with that screen. The
  // tree owns it; the caller gets a plain pointer.
  auto o = std::make_shared<Object>(this, std::move(name));
  Object* target = parent ? parent : impl_->screen_root.get();
  TreeEditor::set_parent_raw(*o, target);
  target->children_.push_back(o);
  // Runs before the pointer is returned, and only if all the parents are active too.
  if (o->active_in_hierarchy()) impl_->activate_tree(*o);
  return o.get();
}

void Runtime::destroy(Object* object) {
  if (object) object->destroy();
}

// Marks the component for run_late_work, so it still works for the rest of the frame. Null,
// already destroyed and already marked components are ignored.
void Runtime::destroy(Component* component) {
  if (!component || component->destroyed_) return;
  auto& m = impl_->marked_components;
  if (std::find(m.begin(), m.end(), component) == m.end()) m.push_back(component);
}

// Moves an object to the tree that do_load leaves alone. It loses its parent in doing so, because
// a child would go down with its parent's screen.
void Runtime::keep_across_loads(Object* object) {
  if (!object || object->destroyed_) return;
  if (object->kept_across_loads()) return;
  object->set_parent(nullptr, true);
  // Now a top-level object of its tree; move it to the kept tree.
  Object* holder = object->parent_;
  if (!holder || !holder->is_root_container_) return;
  auto& siblings = holder->children_;
  auto it = std::find_if(siblings.begin(), siblings.end(),
                         [object](const auto& c) { return c.get() == object; });
  if (it == siblings.end()) return;
  // Holds the object while it is in neither list; erasing the last shared_ptr would free it.
  auto self = *it;
  siblings.erase(it);
  TreeEditor::set_parent_raw(*object, impl_->kept_root.get());
  impl_->kept_root->children_.push_back(self);
}

Object* Runtime::find(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return nullptr;
  // The current screen comes first, so it hides a kept object with the same path.
  if (Object* o = impl_->screen_root->find(path)) return o;
  return impl_->kept_root->find(path);
}

std::vector<Object*> Runtime::top_level_objects() const {
  std::vector<Object*> out;
  for (auto& o : impl_->screen_root->children_) out.push_back(o.get());
  for (auto& o : impl_->kept_root->children_) out.push_back(o.get());
  return out;
}

// Visits parents before children, the screen's objects before the kept ones. The top-level list is
// taken beforehand, so top-level objects added by `visit` are not reached.
void Runtime::for_each_object(const std::function<void(Object&)>& visit) const {
  auto walk = [&](auto& self, Object& o) -> void {
    visit(o);
    for (size_t i = 0; i < o.children_.size(); ++i) self(self, *o.children_[i]);
  };
  for (auto* top : top_level_objects()) walk(walk, *top);
}

void Runtime::force_layout() {
  impl_->frame.layout();
}

const Time& Runtime::time() const {
  return impl_->time;
}
// Negative values become 0, which pauses game time: deferred calls and game-second waits stand
// still, real-second waits go on.
void Runtime::set_time_scale(float scale) {
  impl_->time.time_scale = std::max(0.0f, scale);
}
Input& Runtime::input() {
  return impl_->input;
}
const DrawList& Runtime::draw_list() const {
  return impl_->draw_list;
}
void Runtime::set_screen_size(int width, int height) {
  impl_->config.screen_width = std::max(1, width);
  impl_->config.screen_height = std::max(1, height);
}
void Runtime::set_device_insets(Insets insets) {
  impl_->device_insets = insets;
}
void Runtime::set_overlay_insets(Insets insets) {
  impl_->overlay_insets = insets;
}
Insets Runtime::device_insets() const {
  return impl_->device_insets;
}
Insets Runtime::overlay_insets() const {
  return impl_->overlay_insets;
}
// The part of the screen left after both kinds of insets, which add up on each side. With width
// 1080, left insets 40 and 20 and a right inset of 30, x is 60 and the width 1050 - 60 = 990.
Rect Runtime::safe_area() const {
  const Insets& d = impl_->device_insets;
  const Insets& o = impl_->overlay_insets;
  const float w = static_cast<float>(impl_->config.screen_width);
  const float h = static_cast<float>(impl_->config.screen_height);
  const float left = std::clamp(d.left + o.left, 0.0f, w);
  const float top = std::clamp(d.top + o.top, 0.0f, h);
  // `left` as lower bound keeps the width from going negative: width 100, left 80 and right 50
  // would put the right edge at 50, which is raised to 80 and gives width 0.
  const float right = std::clamp(w - d.right - o.right, left, w);
  const float bottom = std::clamp(h - d.bottom - o.bottom, top, h);
  return {left, top, right - left, bottom - top};
}
int Runtime::screen_width() const {
  return impl_->config.screen_width;
}
int Runtime::screen_height() const {
  return impl_->config.screen_height;
}
ComponentRegistry& Runtime::registry() const {
  return ComponentRegistry::global();
}
const RuntimeConfig& Runtime::config() const {
  return impl_->config;
}

}  // namespace engine
