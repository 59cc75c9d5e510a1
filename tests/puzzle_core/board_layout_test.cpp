// Grid split, bottle object paths and the tap script of a solution.
#include <gtest/gtest.h>

#include "puzzle/board_layout.h"

namespace puzzle {
namespace {

TEST(BoardLayout, SplitsIntoGrids) {
  struct Case {
    int bottles, first, second;
  };
  // Three or four bottles stay in one grid. From five up they are split in two and the first grid
  // takes the odd one, so 5 gives 3 and 2, and 9 gives 5 and 4.
  for (Case c : {Case{3, 3, 0}, Case{4, 4, 0}, Case{5, 3, 2}, Case{7, 4, 3}, Case{8, 4, 4},
                 Case{9, 5, 4}, Case{14, 7, 7}}) {
    GridSplit split = grid_split(c.bottles);
    EXPECT_EQ(split.first, c.first) << c.bottles;
    EXPECT_EQ(split.second, c.second) << c.bottles;
  }
}

TEST(BoardLayout, BottlePaths) {
  EXPECT_EQ(bottle_object_path(3, 4), "Board/Grid0/Slot3/Bottle");
  EXPECT_EQ(bottle_object_path(2, 5), "Board/Grid0/Slot2/Bottle");
  // With five bottles the first grid ends at index 2, so index 3 starts again at Slot0 of the
  // second grid.
  EXPECT_EQ(bottle_object_path(3, 5), "Board/Grid1/Slot0/Bottle");
  EXPECT_EQ(bottle_object_path(13, 14), "Board/Grid1/Slot6/Bottle");
}

TEST(BoardLayout, ScriptOpensTheLevelAndTapsEachPour) {
  // Six bottles split 3 and 3, so bottle 5 is tapped as Slot2 and bottle 4 as Slot1 of Grid1.
  std::string script = play_script(12, 6, {{0, 5}, {4, 1}});
  EXPECT_LT(script.find("pref levelvalue1 12\n"), script.find("screen GamePlay\n"));
  std::string first_pour =
      "tap Board/Grid0/Slot0/Bottle\nframes 2\ntap Board/Grid1/Slot2/Bottle\nwait 3\n";
  std::string second_pour =
      "tap Board/Grid1/Slot1/Bottle\nframes 2\ntap Board/Grid0/Slot1/Bottle\nwait 3\n";
  ASSERT_NE(script.find(first_pour), std::string::npos) << script;
  EXPECT_GT(script.find(second_pour), script.find(first_pour)) << script;
}

}  // namespace
}  // namespace puzzle
