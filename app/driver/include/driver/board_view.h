// The board on screen read back into the puzzle core's form, so a driver can ask
// the solver about what the player sees.
#pragma once

#include <vector>

#include "puzzle/solver.h"

namespace decant {
class Bottlecontroller;
}

namespace driver {

// Colours are numbered in order of appearance.
puzzle::Board board_on_screen(const std::vector<decant::Bottlecontroller*>& bottles);

}  // namespace driver
