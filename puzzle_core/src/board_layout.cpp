// Grid split, bottle object paths and the tap script that replays a solution.
#include "puzzle/board_layout.h"

namespace puzzle {

// Maps bottle indices in board order to object paths across two grids, and writes a pour list as a
// tap script that uses those paths. Up to four bottles stay in the first grid. Above that an odd
// bottle goes to the first grid, so 7 splits into 4 and 3.
GridSplit grid_split(int bottle_count) {
  if (bottle_count > 4) return {bottle_count - bottle_count / 2, bottle_count / 2};
  return {bottle_count, 0};
}

std::string bottle_object_path(int index, int bottle_count) {
  GridSplit split = grid_split(bottle_count);
  // Slots restart at 0 in the second grid: with 7 bottles, index 5 becomes Grid1/Slot1.
  if (index < split.first) return "Board/Grid0/Slot" + std::to_string(index) + "/Bottle";
  return "Board/Grid1/Slot" + std::to_string(index - split.first) + "/Bottle";
}

std::string play_script(int level, int bottle_count, const std::vector<Pour>& moves) {
  std::string out = "# Plays level " + std::to_string(level) + " in " +
                    std::to_string(moves.size()) + " pours.\n";
  out += "pref levelvalue1 " + std::to_string(level) + "\n";
  out += "screen GamePlay\n";
  // The bottles record their home positions during their first frames.
  out += "wait 1\n";
  for (std::size_t i = 0; i < moves.size(); ++i) {
    // Script comments number bottles from 1, while the tapped paths number slots from 0.
    out += "# pour " + std::to_string(i + 1) + ": bottle " + std::to_string(moves[i].source + 1) +
           " into bottle " + std::to_string(moves[i].target + 1) + "\n";
    out += "tap " + bottle_object_path(moves[i].source, bottle_count) + "\n";
    out += "frames 2\n";
    out += "tap " + bottle_object_path(moves[i].target, bottle_count) + "\n";
    out += "wait 3\n";
  }
  return out;
}

}  // namespace puzzle
