// One tab of a tab bar: an underline and a label coloured by selection. Selects on
// pointer down, not on release.
#pragma once

#include "engine/component.h"

namespace engine {
class Text;
}

namespace decant {

class TabbedSystemLogic;

class CustomTabButton : public engine::Component {
 public:
  CustomTabButton();
  static constexpr const char* kSelectedColour = "#323232";
  static constexpr const char* kUnselectedColour = "#858181";

  decant::TabbedSystemLogic* TabbedSystemLogic = nullptr;  // its bar
  engine::Object* btnBaseLine = nullptr;
  engine::Text* btnText = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void update() override;

  void ButtonSelected();
  void ButtonUnselected();
  void OnPointerDown();

 private:
  bool was_pressed_ = false;
  bool handled_this_press_ = false;  // the press was seen going down in update
};

}  // namespace decant
