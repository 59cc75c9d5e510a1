// Buttons: their tint and whether a tap reaches them.
#include "engine/button.h"

#include "engine/canvas.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/log.h"
#include "runtime_impl.h"

namespace engine {

void ButtonBinding::fields(Fields& f) {
  f("target", target);
  f("component", component);
  f("operation", operation);
  f("argument", argument);
}

void Button::fields(Fields& f) {
  f("interactable", interactable);
  f("on_click", on_click);
  f("normal_color", normal_color);
  f("pressed_color", pressed_color);
  f("disabled_color", disabled_color);
}

void Button::add_listener(std::function<void()> listener) {
  listeners_.push_back(std::move(listener));
}

void Button::remove_all_listeners() {
  listeners_.clear();
}

// The walk goes from this object up to the root, and the first live, enabled group that decides
// ends it: one that is not interactable gives false, one that ignores its parents gives true. An
// interactable group that does not ignore its parents leaves the answer to the groups above.
bool Button::usable() const {
  if (!interactable || !is_active_and_enabled()) return false;
  // Asked every frame for the tint of every button: no casts, no lists.
  for (const Object* o = &object(); o; o = o->parent()) {
    for (const auto& c : o->components()) {
      if (builtin_kind_of(*c) != BuiltinKind::group || c->destroyed() || !c->enabled()) continue;
      const auto* g = static_cast<const CanvasGroup*>(c.get());
      if (!g->interactable) return false;
      if (g->ignore_parent_groups) return true;
    }
  }
  return true;
}

void Button::click() {
  // Copies: a listener may change the bindings (or destroy this object).
  const auto bindings = on_click;
  const auto listeners = listeners_;
  for (const auto& b : bindings) {
    // A binding without a target is passed over silently, while a missing component is logged.
    if (!b.target) continue;
    Component* c = b.target->get_component(b.component);
    if (!c) {
      log::error("button \"" + object().path() + "\": \"" + b.target->path() + "\" has no " +
                 b.component);
      continue;
    }
    // The result is not needed here: call_operation logs an unknown name itself, and the remaining
    // bindings still run.
    c->call_operation(b.operation, b.argument);
  }
  for (const auto& l : listeners)
    if (l) l();
}

Color Button::current_tint() const {
  // Usability is tested first, so a button disabled while pressed shows disabled_color.
  if (!usable()) return disabled_color;
  return pressed_ ? pressed_color : normal_color;
}

}  // namespace engine
