// Registers flow's components under the names screen files use: the menus (main
// menu, level selection, blockers, settings, localisation), the gameplay screen's
// controls and panels, and the plain screen link.
#pragma once

namespace decant {

// Call before the first screen loads; a repeat is harmless.
void register_flow_components();

}  // namespace decant
