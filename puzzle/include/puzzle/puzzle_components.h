// Registers the board's component types with the runtime's registry, so screen
// files can name them. Call before the first screen loads; a repeat is harmless.
#pragma once

namespace decant {

void register_puzzle_components();

}  // namespace decant
