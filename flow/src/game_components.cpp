// The one list of the game's component types. A type nobody references would be
// dropped from the static game library by the linker, so registration is explicit.
#include "flow/game_components.h"

#include "engine/component_registry.h"

namespace decant {

void register_game_components() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace decant
