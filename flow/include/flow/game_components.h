// Registers every component type of the game under the name screen files use.
#pragma once

namespace decant {

// Idempotent; front ends call it once before the first screen loads.
void register_game_components();

}  // namespace decant
