// A button target that slides a panel of the screen in, for panels that no
// controller of their own opens (the shop from the menu's bottom bar).
// `SlideIn("Canvas/Shop")`: click sound, then the panel's local x to 0 with the
// panels' elastic slide.
#pragma once

#include "engine/component.h"

namespace decant {

class PanelOpener : public engine::Component {
 public:
  PanelOpener();
  void awake() override;
  void SlideIn(const std::string& panel_path);
};

}  // namespace decant
