// A tab bar: exactly one of its buttons looks selected.
#pragma once

#include <vector>

#include "engine/component.h"

namespace decant {

class CustomTabButton;

class TabbedSystemLogic : public engine::Component {
 public:
  std::vector<CustomTabButton*> buttons;
  CustomTabButton* selectedButton = nullptr;

  void fields(engine::Fields& f) override;
  void start() override;

  void SetActiveButton(CustomTabButton* button);
};

}  // namespace decant
