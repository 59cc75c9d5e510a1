// Component lifecycle switches, routine ownership and operations by name.
#include "engine/component.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/object.h"
#include "runtime_impl.h"

namespace engine {

Component::~Component() = default;

Runtime& Component::runtime() const {
  return object_->runtime();
}
const Time& Component::time() const {
  return object_->runtime().time();
}

const std::string& Component::type_name() const {
  static const std::string unnamed = "Component";
  return type_name_ ? *type_name_ : unnamed;
}

// The flag is stored in any case, but before awake, after destruction or under an inactive object
// neither enable_component nor disable_component is called from here.
void Component::set_enabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!object_ || !awoken_ || destroyed_ || !object_->active_in_hierarchy()) return;
  auto& impl = impl_of(runtime());
  if (enabled)
    impl.enable_component(*this);
  else
    impl.disable_component(*this);
}

bool Component::is_active_and_enabled() const {
  if (!enabled_ || destroyed_ || !object_) return false;
  // Asked for every component several times a frame: the cached answer spares
  // a visit to the object while no tree edit happened.
  const std::uint64_t epoch = hierarchy_epoch();
  // Only the object's state is cached. The component's own flags are tested above on each call,
  // since set_enabled does not refresh this cache.
  if (active_epoch_ != epoch) {
    active_cache_ = object_->active_in_hierarchy();
    active_epoch_ = epoch;
  }
  return active_cache_;
}

// Gives 0 when the routine cannot start and also when it ends or is stopped within its first step,
// so a non-zero id means it was still alive after that step.
RoutineId Component::start_routine(Routine routine) {
  if (!routine.valid()) return 0;
  if (!object_ || destroyed_ || !object_->active_in_hierarchy()) {
    log::error("routine not started: object \"" + (object_ ? object_->path() : std::string("?")) +
               "\" is not active");
    return 0;
  }
  auto& impl = impl_of(runtime());
  // The handle leaves the Routine's ownership here, so the slot code must destroy it by hand,
  // exactly once.
  Routine::Handle h = routine.release();
  h.promise().runtime = &runtime();
  const RoutineId id = impl.next_routine_id++;
  // The slot is listed as running before the first step, so a stop_all_routines call from inside
  // that step finds it.
  impl.routines.push_back({id, this, h, true, false});
  // The first step runs now, as the caller expects.
  const RoutineId outer = impl.running_routine;
  // The outer id is put back after the step, because a routine may start another one from its own
  // step.
  impl.running_routine = id;
  h.resume();
  impl.running_routine = outer;
  // Looked up by id again, because the step may have started routines and so added to the list.
  for (auto& slot : impl.routines) {
    if (slot.id != id) continue;
    slot.running = false;
    // A stop during the step marked the slot dead but left the coroutine alive, as a coroutine
    // must not be destroyed while it runs. It is destroyed here, once control has come back.
    if (slot.dead || h.done()) {
      if (!slot.dead)
        h.destroy();
      else if (slot.handle)
        slot.handle.destroy();
      slot.handle = {};
      slot.dead = true;
      return 0;
    }
    break;
  }
  return id;
}

// An id owned by another component is ignored. A routine in the middle of a step is only marked
// dead and keeps its handle; if that was its first step, start_routine destroys it afterwards.
void Component::stop_routine(RoutineId id) {
  if (!object_ || id == 0) return;
  for (auto& slot : impl_of(runtime()).routines) {
    if (slot.id != id || slot.owner != this || slot.dead) continue;
    slot.dead = true;
    if (!slot.running) {
      slot.handle.destroy();
      slot.handle = {};
    }
  }
}

void Component::stop_all_routines() {
  if (!object_) return;
  for (auto& slot : impl_of(runtime()).routines) {
    if (slot.owner != this || slot.dead) continue;
    slot.dead = true;
    if (!slot.running) {
      slot.handle.destroy();
      slot.handle = {};
    }
  }
}

int Component::running_routines() const {
  if (!object_) return 0;
  int n = 0;
  for (auto& slot : impl_of(runtime()).routines)
    if (slot.owner == this && !slot.dead) ++n;
  return n;
}

// One name holds one callable: registering it again replaces the old one, and the plain form
// clears the form with text, as the other overload does in reverse.
void Component::register_operation(std::string name, std::function<void()> op) {
  for (auto& o : operations_)
    if (o.name == name) {
      o.plain = std::move(op);
      o.with_text = nullptr;
      return;
    }
  operations_.push_back({std::move(name), std::move(op), nullptr});
}

void Component::register_operation(std::string name, std::function<void(const std::string&)> op) {
  for (auto& o : operations_)
    if (o.name == name) {
      o.with_text = std::move(op);
      o.plain = nullptr;
      return;
    }
  operations_.push_back({std::move(name), nullptr, std::move(op)});
}

bool Component::has_operation(std::string_view name) const {
  return std::any_of(operations_.begin(), operations_.end(),
                     [&](const Operation& o) { return o.name == name; });
}

// True means the name was found. A plain operation drops the argument. An unknown name is logged
// and gives false.
bool Component::call_operation(std::string_view name, const std::string& argument) {
  for (auto& o : operations_) {
    if (o.name != name) continue;
    // Copy first: the operation may register or replace operations.
    if (o.with_text) {
      auto op = o.with_text;
      op(argument);
    } else if (o.plain) {
      auto op = o.plain;
      op();
    }
    return true;
  }
  log::error("no operation \"" + std::string(name) + "\" on " + type_name() + " of \"" +
             (object_ ? object_->path() : std::string("?")) + "\"");
  return false;
}

// The name is checked now rather than when the delay ends, so a wrong one is reported at the call.
// A negative delay counts as 0: at time 5, a delay of -2 is due at 5.
void Component::invoke(std::string_view name, double delay) {
  if (!object_ || destroyed_) return;
  if (!has_operation(name)) {
    const std::string problem = "invoke of unknown operation \"" + std::string(name) + "\" on " +
                                type_name() + " of \"" + object_->path() + "\"";
    log::error(problem);
    auto& impl = impl_of(runtime());
    if (impl.load_wiring_errors) impl.load_wiring_errors->push_back(problem);
    return;
  }
  auto& impl = impl_of(runtime());
  impl.invokes.push_back({this,
                          std::string(name),
                          impl.time.time + std::max(0.0, delay),
                          0,
                          false,
                          false,
                          impl.next_invoke_sequence++,
                          {}});
}

void Component::invoke_repeating(std::string_view name, double first_delay, double interval) {
  if (!object_ || destroyed_) return;
  if (!has_operation(name)) {
    const std::string problem = "invoke of unknown operation \"" + std::string(name) + "\" on " +
                                type_name() + " of \"" + object_->path() + "\"";
    log::error(problem);
    auto& impl = impl_of(runtime());
    if (impl.load_wiring_errors) impl.load_wiring_errors->push_back(problem);
    return;
  }
  auto& impl = impl_of(runtime());
  impl.invokes.push_back({this,
                          std::string(name),
                          impl.time.time + std::max(0.0, first_delay),
                          std::max(0.0, interval),
                          true,
                          false,
                          impl.next_invoke_sequence++,
                          {}});
}

// No operation is looked up, as the entry carries its own callable. The key takes the place of the
// name, so cancel_invoke and is_invoking work with it.
void Component::invoke_method(std::string key, std::function<void()> call, double first_delay,
                              double interval, bool repeating) {
  if (!object_ || destroyed_) return;
  auto& impl = impl_of(runtime());
  impl.invokes.push_back({this, std::move(key), impl.time.time + std::max(0.0, first_delay),
                          repeating ? std::max(0.0, interval) : 0, repeating, false,
                          impl.next_invoke_sequence++, std::move(call)});
}

// Entries are marked dead and stay in the list, so cancelling does not move the others under a
// loop that is walking them.
void Component::cancel_invoke(std::string_view name) {
  if (!object_) return;
  for (auto& i : impl_of(runtime()).invokes)
    if (i.owner == this && i.name == name) i.dead = true;
}

void Component::cancel_invoke() {
  if (!object_) return;
  for (auto& i : impl_of(runtime()).invokes)
    if (i.owner == this) i.dead = true;
}

bool Component::is_invoking(std::string_view name) const {
  if (!object_) return false;
  for (auto& i : impl_of(runtime()).invokes)
    if (i.owner == this && !i.dead && i.name == name) return true;
  return false;
}

bool Component::is_invoking() const {
  if (!object_) return false;
  for (auto& i : impl_of(runtime()).invokes)
    if (i.owner == this && !i.dead) return true;
  return false;
}

}  // namespace engine
