// The level build and the extra tube: grid split, slot placement, spacing, full boards.
#include <string>

#include "board_fixture.h"
#include "engine/grid_layout_group.h"
#include "engine/object.h"
#include "puzzle/level_generator.h"

namespace decant::testing {
namespace {

// Builds a board of alternating bottles, empty at even indices and two layers at odd ones, so
// level_of(4) is "", "AB", "", "AB". The layer count then tells whether a bottle sits at an even
// or odd catalogue position.
TestLevel level_of(int bottles) {
  TestLevel level;
  for (int i = 0; i < bottles; ++i) level.bottles.push_back(i % 2 ? "AB" : "");
  return level;
}

std::string path_of(const Bottlecontroller& b) {
  return b.object().path();
}

class LayoutTest : public BoardTest {};

TEST_F(LayoutTest, SplitsTheLevelIntoGridsByBottleCount) {
  struct Case {
    int bottles, first, second;
  };
  // Four bottles still share one grid. Above that the first grid takes the larger half, so 5
  // splits 3 and 2, and 9 splits 5 and 4.
  for (const Case c : {Case{4, 4, 0}, Case{5, 3, 2}, Case{7, 4, 3}, Case{8, 4, 4}, Case{9, 5, 4},
                       Case{14, 7, 7}}) {
    SCOPED_TRACE(c.bottles);
    load({level_of(c.bottles)});
    EXPECT_EQ(board().numberofbottlestoSpawnInFirstGrid, c.first);
    EXPECT_EQ(board().numberofbottlestoSpawnInSecondGrid, c.second);
    EXPECT_EQ(board().SpawnInMultipleGrids, c.bottles > 4);
    // A fatal check, because the loop below indexes bottles by catalogue position.
    ASSERT_EQ(static_cast<int>(bottles().size()), c.bottles);
    // Catalogue bottle k sits in grid 0 slot k, then grid 1 from slot 0, in board order.
    for (int k = 0; k < c.bottles; ++k) {
      // With nine bottles, k = 4 is the last in grid 0 (slot 4) and k = 5 restarts at grid 1, slot
      // 0.
      const std::string expected =
          k < c.first ? "Board/Grid0/Slot" + std::to_string(k) + "/Bottle"
                      : "Board/Grid1/Slot" + std::to_string(k - c.first) + "/Bottle";
      EXPECT_EQ(path_of(bottle(k)), expected);
      EXPECT_EQ(bottle(k).numberofcolorsinbottle(), k % 2 ? 2 : 0);
    }
    EXPECT_EQ(board().TotalBottles(), c.bottles);
    EXPECT_EQ(board().bottleassigningvalue, c.bottles);
  }
}

TEST_F(LayoutTest, ExtraTubesAlternateGridsAndCloseUpFromThirteenBottles) {
  load({level_of(9)});
  // Reads the layout component afresh on each call and returns a copy, so the value saved below
  // stays the authored one after the board changes its spacing.
  const auto spacing = [&](int grid) {
    return board().Grids[grid]->get_component<engine::GridLayoutGroup>()->spacing;
  };
  const engine::Vec2 authored = spacing(0);
  // Nine bottles start as 5 and 4, so the first tube evens out the shorter grid 1 at slot 4; from
  // 5 and 5 the next goes to grid 0, slot 5.
  const char* expected[] = {"Board/Grid1/Slot4/Bottle", "Board/Grid0/Slot5/Bottle",
                            "Board/Grid1/Slot5/Bottle", "Board/Grid0/Slot6/Bottle"};
  for (int tube = 0; tube < 4; ++tube) {
    board().Addcube();
    frames(1);
    EXPECT_NE(runtime->find(expected[tube]), nullptr) << expected[tube];
    EXPECT_EQ(board().TotalBottles(), 10 + tube);
    // Tubes 0 to 2 bring the total to 10, 11 and 12 and leave the spacing alone; tube 3 makes 13
    // and switches it.
    EXPECT_EQ(spacing(0), tube < 3 ? authored : (engine::Vec2{5, 0}));
  }
  EXPECT_EQ(spacing(1), (engine::Vec2{5, 0}));
  // The tube is an empty bottle: the template's layer count is 0.
  auto* tube = runtime->find("Board/Grid1/Slot4/Bottle")->get_component<Bottlecontroller>();
  EXPECT_EQ(tube->numberofcolorsinbottle(), 0);
  EXPECT_EQ(tube->waterdropline, board().pour_stream);
}

TEST_F(LayoutTest, AFullBoardTakesNoTubeButFifteenTakeASixteenth) {
  load({level_of(14)});
  board().Addcube();  // 14 -> grid 0 slot 7
  board().Addcube();  // 15 -> grid 1 slot 7
  frames(1);
  EXPECT_NE(runtime->find("Board/Grid0/Slot7/Bottle"), nullptr);
  EXPECT_NE(runtime->find("Board/Grid1/Slot7/Bottle"), nullptr);
  EXPECT_EQ(board().TotalBottles(), 16);
  // A seventeenth bottle is refused: neither the counter nor the list of bottles may grow.
  board().Addcube();
  frames(1);
  EXPECT_EQ(board().TotalBottles(), 16);
  EXPECT_EQ(static_cast<int>(bottles().size()), 16);
  // The position update still runs after a refused tube.
  EXPECT_TRUE(board().is_invoking(&LevelContainer::UpdateAllBottlesPositions));
}

TEST_F(LayoutTest, OneGridBoardsFillTheirGridBeforeTheSecond) {
  load({level_of(3)});
  board().Addcube();
  frames(1);
  // Slot 3 is the fourth place of grid 0, so a board of three grows there and not in grid 1.
  EXPECT_NE(runtime->find("Board/Grid0/Slot3/Bottle"), nullptr);
  EXPECT_EQ(static_cast<int>(bottles().size()), 4);
}

TEST_F(LayoutTest, HomePositionsFollowTheGridAfterATube) {
  load({level_of(9)});
  const engine::Vec3 before = bottle(0).Orginalposition;
  board().Addcube();  // grid 1 grows; grid 0 unchanged
  board().Addcube();  // grid 0 grows: its row re-centres
  // The position update is still pending a frame after a tube is added, so time must pass before
  // the home positions can be compared with the new layout.
  runtime->step_seconds(0.3);
  for (auto* b : bottles()) EXPECT_EQ(b->Orginalposition, b->object().position());
  EXPECT_NE(bottle(0).Orginalposition, before);
}

TEST_F(LayoutTest, ALiftedBottleKeepsItsSlotAsHomeWhenTheGridMoves) {
  load({level_of(9)});
  tap_bottle(1);  // lifted, grid 0 slot 1
  frames(5);
  board().Addcube();
  board().Addcube();  // grid 0 takes a sixth bottle and re-centres
  runtime->step_seconds(0.3);
  // The slot is the bottle's parent. While lifted, the bottle is away from it, so a home taken
  // from the bottle's own position would leave it raised after the drop.
  const engine::Vec3 slot = bottle(1).object().parent()->position();
  EXPECT_EQ(bottle(1).Orginalposition, slot);
  tap_bottle(1);  // drop
  frames(5);
  EXPECT_EQ(bottle(1).object().position(), slot);
}

TEST_F(LayoutTest, FewerThanFourColoursLeaveTheTemplateSlots) {
  load({{{"AB", "", "C"}}});
  EXPECT_EQ(stack(0), "AB");
  // Slots above the count are not part of the stack and keep what the template held.
  EXPECT_EQ(bottle(0).drawn_color(2), engine::Color{});
  // The top is read at the count, not at the last slot: two layers put it at index 1, and the A
  // beneath differs, so the run is one layer.
  EXPECT_EQ(bottle(0).TopColor(), test_colour('B'));
  EXPECT_EQ(bottle(0).numberofTopColorlayers(), 1);
}

TEST_F(LayoutTest, LevelFiveHundredPlaysEntry999OnTheShippedCatalogue) {
  load_shipped(500);
  // Level 500 plays catalogue number 1000, which is index 999 counted from zero, while the stored
  // player level stays 500.
  EXPECT_EQ(board().levelvalue, 1000);
  EXPECT_EQ(doubles.prefs.get_int("levelvalue1"), 500);
  ASSERT_NE(board().leveldata, nullptr);
  const auto& entry = board().leveldata->Levels.at(999);
  EXPECT_EQ(board().TotalBottles(), static_cast<int>(entry.TotalNumberofBottles.size()));
  EXPECT_EQ(board().TotalFillingBottles(), entry.FillingBottles);
}

TEST_F(LayoutTest, ALevelPastTheCataloguePlaysItsGeneratedBoard) {
  load({level_of(4)}, 7);
  EXPECT_FALSE(board().build_failed());
  // The catalogue holds one level, so 7 lies past its end. Generating level 7 again here must give
  // the same board, which relies on the generator depending only on the level number.
  const puzzle::leveldata generated = puzzle::generate_level(7);
  EXPECT_EQ(static_cast<int>(bottles().size()),
            static_cast<int>(generated.TotalNumberofBottles.size()));
  EXPECT_EQ(board().TotalFillingBottles(), generated.FillingBottles);
  EXPECT_EQ(board().board_session.size(), board().TotalBottles());
}

TEST_F(LayoutTest, ALevelWithoutABoardIsLoggedAndLeavesAnEmptyBoard) {
  // Level 0 comes before the first entry, and unlike a level past the end it gets no generated
  // board.
  load({level_of(4)}, 0);
  EXPECT_TRUE(board().build_failed());
  EXPECT_TRUE(bottles().empty());
}

}  // namespace
}  // namespace decant::testing
