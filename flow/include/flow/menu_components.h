// Registers the components of the menus (main menu, level selection, blockers,
// settings, consent, advertising start-up, small panels and widgets) by name.
#pragma once

namespace decant {

// Safe to call more than once.
void register_menu_components();

}  // namespace decant
