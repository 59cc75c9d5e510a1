// Registers the gameplay screen's interface components and installs the board's
// level-complete hand-off.
#pragma once

namespace decant {

// Safe to call more than once.
void register_gameplay_components();

}  // namespace decant
