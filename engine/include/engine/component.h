// The base of every behaviour attached to an object, with its lifecycle, its
// timed routines and its operations callable by name (deferred calls, buttons).
//
// Lifecycle, in the order the runtime calls it:
//   awake()      "when the screen loads" / "when the component is created": once,
//                the first time its object is active in the hierarchy (at once
//                for an active object; later, on activation, for an inactive one).
//   on_enable()  "when it becomes visible": right after awake, and each time the
//                component becomes active and enabled again.
//   start()      "its first frame": once, in the start phase of the first frame in
//                which it is active and enabled, before its first update.
//   update()     "every frame", then late_update() after the tweens.
//   on_disable() "when it becomes hidden": object deactivated, component disabled,
//                or before on_destroy.
//   on_destroy() "when it is destroyed": once, if awake ran.
// Within one activation (a screen load, a copy of a template, set_active(true)),
// components are visited in tree order: parent before children, siblings in
// child order, components in the order they were added; each gets awake then
// on_enable before the next component.
//
// A screen load at the end of frame N: the old screen's components get on_disable
// then on_destroy (tree order), the new screen is swapped in, its components get
// awake/on_enable (tree order); start runs in frame N+1, then update.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/fields.h"
#include "engine/routine.h"
#include "engine/time.h"

namespace engine {

class Object;
class Runtime;

class Component {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component();

  // Lifecycle hooks; see the file comment for when each runs.
  virtual void awake() {}
  virtual void on_enable() {}
  virtual void start() {}
  // The base versions do nothing and tell the runtime so, which then stops
  // calling them on this component (an override calling them gives up its calls).
  virtual void update() { no_update_ = true; }
  virtual void late_update() { no_late_update_ = true; }
  virtual void on_disable() {}
  virtual void on_destroy() {}

  // The authored fields of this component (see fields.h).
  virtual void fields(Fields&) {}

  Object& object() const { return *object_; }
  Runtime& runtime() const;
  const Time& time() const;
  // The name this type is registered under ("Button", "Bottlecontroller", ...).
  const std::string& type_name() const;

  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);
  bool is_active_and_enabled() const;
  bool destroyed() const { return destroyed_; }
  // Expires when the component is destroyed; signals use it to drop its listeners.
  std::weak_ptr<const void> lifetime() const {
    if (!lifetime_ && !destroyed_) lifetime_ = std::make_shared<int>(0);
    return lifetime_;
  }

  template <class T>
  T* get_component() const;

  // --- Timed routines ------------------------------------------------------
  // Runs the routine's first step now and later steps in the routine phase.
  // Refused (logged, returns 0) when the object is not active in the hierarchy.
  // All of a component's routines stop when it is destroyed or its object is
  // deactivated; disabling the component alone does not stop them.
  RoutineId start_routine(Routine routine);
  void stop_routine(RoutineId id);
  void stop_all_routines();
  int running_routines() const;

  // --- Operations by name --------------------------------------------------
  void register_operation(std::string name, std::function<void()> op);
  void register_operation(std::string name, std::function<void(const std::string&)> op);
  bool has_operation(std::string_view name) const;
  // Calls now. An operation taking a string gets `argument`; one taking nothing
  // ignores it. Unknown names log an error and return false.
  bool call_operation(std::string_view name, const std::string& argument = {});

  // Deferred calls, in game seconds (while the time scale is 0 none fire). They keep running
  // while the object is inactive and stop when the component is destroyed.
  // A call becomes due at (game time when asked) + delay and runs in the deferred
  // phase of the first frame whose game time has reached it.
  void invoke(std::string_view name, double delay);
  void invoke_repeating(std::string_view name, double first_delay, double interval);
  void cancel_invoke(std::string_view name);
  void cancel_invoke();
  bool is_invoking(std::string_view name) const;
  bool is_invoking() const;
  // The same for a member function of the component's own type: the compiler checks
  // what a name would leave to the moment the call comes due.
  template <class T>
  void invoke(void (T::*method)(), double delay) {
    invoke_method(method_key(method), bound(method), delay, 0, false);
  }
  template <class T>
  void invoke_repeating(void (T::*method)(), double first_delay, double interval) {
    invoke_method(method_key(method), bound(method), first_delay, interval, true);
  }
  template <class T>
  void cancel_invoke(void (T::*method)()) {
    cancel_invoke(std::string_view(method_key(method)));
  }
  template <class T>
  bool is_invoking(void (T::*method)()) const {
    return is_invoking(std::string_view(method_key(method)));
  }

 protected:
  // Lets the runtime find its own drawable and layout components without casts.
  enum class BuiltinKind : std::uint8_t {
    none,
    sprite,
    line,
    canvas,
    group,
    image,
    text,
    scroll,
    grid,
    button,
    mask,
    landscape,
    safe_area,
    fit,
    framing
  };
  BuiltinKind builtin_kind_ = BuiltinKind::none;
  static BuiltinKind builtin_kind_of(const Component& c) { return c.builtin_kind_; }

 private:
  // A member function's deferred calls are told apart by the pointer's own bytes,
  // behind a first byte no operation name starts with.
  template <class M>
  static std::string method_key(M method) {
    std::string key(1 + sizeof(M), '\0');
    key[0] = '\x01';
    std::memcpy(key.data() + 1, &method, sizeof(M));
    return key;
  }
  template <class T>
  std::function<void()> bound(void (T::*method)()) {
    static_assert(std::is_base_of_v<Component, T>, "a deferred call runs a member of a component");
    return [self = static_cast<T*>(this), method] { (self->*method)(); };
  }
  void invoke_method(std::string key, std::function<void()> call, double first_delay,
                     double interval, bool repeating);

  friend class Runtime;
  friend struct FrameState;  // the frame phases (runtime_impl.h)
  friend class Object;
  friend class ComponentRegistry;
  friend class TreeEditor;
  struct Operation {
    std::string name;
    std::function<void()> plain;
    std::function<void(const std::string&)> with_text;
  };

  Object* object_ = nullptr;
  const std::string* type_name_ = nullptr;
  std::vector<Operation> operations_;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabled_called_ = false;  // on_enable ran without a matching on_disable
  bool destroyed_ = false;
  bool in_update_list_ = false;
  bool no_update_ = false;
  bool no_late_update_ = false;
  mutable std::shared_ptr<const void> lifetime_;  // made when first asked for
  mutable bool active_cache_ = false;  // object active in the hierarchy, as of active_epoch_
  mutable std::uint64_t active_epoch_ = 0;
};

}  // namespace engine
