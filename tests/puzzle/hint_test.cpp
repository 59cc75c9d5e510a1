// The in-game hint: the first legal pair in board order, and how it meets running
// pours and the player's selection.
#include "board_fixture.h"
#include "puzzle/GameManager.h"

namespace decant::testing {
namespace {

class HintTest : public BoardTest {
 protected:
  // The (source, target) of the pour the hint began, or (-1, -1).
  std::pair<int, int> hinted() {
    const auto all = bottles();
    std::vector<bool> was_pouring;
    for (auto* b : all) was_pouring.push_back(b->is_pouring());
    board().OnHintClick();
    for (int i = 0; i < static_cast<int>(all.size()); ++i)
      if (all[i]->is_pouring() && !was_pouring[static_cast<std::size_t>(i)]) {
        for (int j = 0; j < static_cast<int>(all.size()); ++j)
          if (all[j] == all[i]->otherbottlecontrollerref) return {i, j};
      }
    return {-1, -1};
  }
};

TEST_F(HintTest, ChoosesTheFirstLegalPairInBoardOrder) {
  struct Case {
    TestLevel level;
    std::vector<int> filled;
    std::pair<int, int> expected;
    int moved;
  };
  const Case cases[] = {
      // A matching top before an empty bottle, filled bottles skipped.
      {{{"AAB", "B", "", "AAAA"}}, {3}, {0, 1}, 1},
      // The empty bottle although the move does not help.
      {{{"A", "", "B"}}, {}, {0, 1}, 1},
      // Every non-filled bottle full of mixed colours: nothing.
      {{{"ABAB", "BABA", "CCCC"}}, {2}, {-1, -1}, 0},
      // An authored complete bottle may pour.
      {{{"BBBB", ""}}, {}, {0, 1}, 4},
      // Empty bottles never pour; the first with liquid does, into the empty one.
      {{{"", "", "CA"}}, {}, {2, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level.bottles.size());
    load({c.level});
    mark_filled(c.filled);
    EXPECT_EQ(hinted(), c.expected);
    if (c.expected.first >= 0) {
      EXPECT_EQ(bottle(c.expected.first).numberofcolorstotransfer(), c.moved);
    }
    ASSERT_TRUE(settle());
  }
}

TEST_F(HintTest, AnEmptiedAndRefilledBottlePoursTheOneLayerItHolds) {
  load({{{"BB", "", "AC", "AD"}}});
  tap_bottle(0);
  tap_bottle(1);
  ASSERT_TRUE(settle());
  tap_bottle(2);
  tap_bottle(0);  // bottle 0: one C, cached run still 2
  ASSERT_TRUE(settle());
  // Now 0 = [C] (cached run 2), 1 = [B B], 2 = [A], 3 = [A D]: no top matches, none is empty.
  EXPECT_EQ(hinted(), (std::pair<int, int>{-1, -1}));
  board().Addcube();
  frames(2);
  EXPECT_EQ(hinted(), (std::pair<int, int>{0, 4}));
  EXPECT_EQ(bottle(0).numberofcolorstotransfer(), 1);
  ASSERT_TRUE(settle());
}

TEST_F(HintTest, SkipsPouringAndReceivingBottlesAndClearsALiftedSource) {
  load({{{"AB", "", "CB", ""}}});
  tap_bottle(0);
  tap_bottle(1);  // 0 pours B into 1
  // 0 pours, 1 receives: the hint starts from bottle 2; its B joins the reserved room of 1.
  EXPECT_EQ(hinted(), (std::pair<int, int>{2, 1}));
  EXPECT_EQ(bottle(1).incoming_layers(), 2);
  ASSERT_TRUE(settle());
  EXPECT_EQ(stack(1), "BB");

  // The hint pours from the bottle the player lifted: the selection is given up.
  tap_bottle(0);  // [A]
  ASSERT_EQ(GameManager::instance->firstbottle, &bottle(0));
  EXPECT_EQ(hinted(), (std::pair<int, int>{0, 3}));
  EXPECT_EQ(GameManager::instance->firstbottle, nullptr);
  EXPECT_FALSE(bottle(0).Selected);
  ASSERT_TRUE(settle());
  EXPECT_EQ(bottle(0).object().position(), bottle(0).Orginalposition);
}

}  // namespace
}  // namespace decant::testing
