// Where a level's bottles sit on the gameplay screen: the split into two grids and
// the object path of each bottle, in one place so tools and scripts agree with the board.
#pragma once

#include <string>
#include <vector>

#include "puzzle/solver.h"

namespace puzzle {

struct GridSplit {
  int first = 0;   // bottles in grid 0
  int second = 0;  // bottles in grid 1
};

// Boards of five or more bottles use two grids, grid 1 taking floor(N / 2).
GridSplit grid_split(int bottle_count);

// Object path from the gameplay screen's root to catalogue bottle `index` of a
// level with `bottle_count` bottles.
std::string bottle_object_path(int index, int bottle_count);

// A headless-driver script that opens `level` (a level number counted from 1) and
// plays `moves` by tapping source then target for each pour.
std::string play_script(int level, int bottle_count, const std::vector<Pour>& moves);

}  // namespace puzzle
