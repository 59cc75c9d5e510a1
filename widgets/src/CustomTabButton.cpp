// A tab button. The runtime's buttons report releases only, so a press is caught
// going down in update, and a press and release within one frame by the click.
#include "widgets/CustomTabButton.h"

#include "engine/button.h"
#include "engine/object.h"
#include "engine/text.h"
#include "shared/Helpers.h"
#include "widgets/TabbedSystemLogic.h"

namespace decant {

void CustomTabButton::fields(engine::Fields& f) {
  f("TabbedSystemLogic", TabbedSystemLogic);
  f("btnBaseLine", btnBaseLine);
  f("btnText", btnText);
}

CustomTabButton::CustomTabButton() {
  register_operation("OnPointerDown", [this] { OnPointerDown(); });
}

void CustomTabButton::awake() {
  if (auto* button = get_component<engine::Button>()) {
    button->add_listener([this] {
      if (!handled_this_press_) OnPointerDown();
      handled_this_press_ = false;
    });
  }
}

void CustomTabButton::update() {
  const auto* button = get_component<engine::Button>();
  const bool pressed = button && button->pressed();
  if (pressed && !was_pressed_) {
    OnPointerDown();
    handled_this_press_ = true;
  }
  if (!pressed && was_pressed_ && handled_this_press_) {
    // Released away from the button: no click follows, so forget the press here.
    handled_this_press_ = false;
  }
  was_pressed_ = pressed;
}

void CustomTabButton::ButtonSelected() {
  if (btnBaseLine) btnBaseLine->set_active(true);
  if (btnText) btnText->color = Helpers::HexToColor(kSelectedColour);
}

void CustomTabButton::ButtonUnselected() {
  if (btnBaseLine) btnBaseLine->set_active(false);
  if (btnText) btnText->color = Helpers::HexToColor(kUnselectedColour);
}

void CustomTabButton::OnPointerDown() {
  ButtonSelected();
  if (TabbedSystemLogic) TabbedSystemLogic->SetActiveButton(this);
}

}  // namespace decant
