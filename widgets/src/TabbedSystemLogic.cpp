// The tab bar: one selected look, the rest unselected.
#include "widgets/TabbedSystemLogic.h"

#include "engine/object.h"
#include "widgets/CustomTabButton.h"

namespace decant {

void TabbedSystemLogic::fields(engine::Fields& f) {
  f("buttons", buttons);
  f("selectedButton", selectedButton);
}

// The first listed button wins at start, whatever selectedButton was authored as.
void TabbedSystemLogic::start() {
  if (!buttons.empty()) SetActiveButton(buttons.front());
}

// Null is accepted: it clears the selection and unselects every listed button. A button missing
// from the list still gets the selected look.
void TabbedSystemLogic::SetActiveButton(CustomTabButton* button) {
  selectedButton = button;
  if (button) button->ButtonSelected();
  for (CustomTabButton* other : buttons)
    if (other && other != button) other->ButtonUnselected();
}

}  // namespace decant
