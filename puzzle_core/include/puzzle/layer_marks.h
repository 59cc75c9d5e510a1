// Which symbol marks a liquid colour when the colour marks are on: the colour's place
// in the default palette, so a colour keeps its symbol on every board.
#pragma once

#include <string>

#include "puzzle/color.h"

namespace puzzle {

// The default palette's index of `color`; a colour outside it (a board from elsewhere)
// takes the index of the colour that looks nearest to it (CIEDE2000, normal vision).
int layer_mark_index(const Rgba& color);

// The sprite of that index: "mark_0", "mark_1", ...
std::string layer_mark_sprite(const Rgba& color);

}  // namespace puzzle
