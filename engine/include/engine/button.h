// A tappable interface control. A tap released over a usable button (its own
// `interactable` and every enclosing group's) fires its listeners in order:
// those authored in the screen file first, then those added in code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

// An authored click binding: the operation `operation` of the component of type
// `component` on `target`, called with `argument` (e.g. OnBtnClick("Back")).
struct ButtonBinding {
  Object* target = nullptr;
  std::string component;
  std::string operation;
  std::string argument;
  void fields(Fields& f);
};

class Button : public Component {
 public:
  Button() { builtin_kind_ = BuiltinKind::button; }
  bool interactable = true;
  std::vector<ButtonBinding> on_click;
  Color normal_color = Color::white();
  Color pressed_color{0.78f, 0.78f, 0.78f, 1};
  Color disabled_color{0.78f, 0.78f, 0.78f, 0.5f};

  void fields(Fields& f) override;

  void add_listener(std::function<void()> listener);
  void remove_all_listeners();  // the code-added ones
  // Usable: interactable here, in every enclosing group, and active and enabled.
  bool usable() const;
  // Fires the listeners as a tap would (even if not usable: callers check).
  void click();
  // The tint the front end multiplies into the button's image.
  Color current_tint() const;
  bool pressed() const { return pressed_; }

 private:
  friend class Runtime;
  friend struct FrameState;  // the frame phases (runtime_impl.h)
  std::vector<std::function<void()>> listeners_;
  bool pressed_ = false;
};

}  // namespace engine
