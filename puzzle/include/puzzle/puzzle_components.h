// Registers the board's component types with the runtime's registry, so screen
// files can name them. Call once before the first screen loads; repeat calls are harmless.
#pragma once

namespace decant {

void register_puzzle_components();

}  // namespace decant
