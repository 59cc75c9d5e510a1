// The tap state machine: lift, drop, hop, refused moves and pours while others run.
#include "board_fixture.h"
#include "engine/object.h"
#include "puzzle/GameManager.h"

namespace decant::testing {
namespace {

class TapTest : public BoardTest {
 protected:
  // 0 [A B], 1 empty, 2 filled [C C C C], 3 [A A C B] (full, top B), 4 [C A], 5 [B]
  void load_board() {
    load({{{"AB", "", "CCCC", "AACB", "CA", "B"}, 3}});
    mark_filled({2});
  }
  Bottlecontroller* selection() const { return GameManager::instance->firstbottle; }
  int errors() const {
    int n = 0;
    for (const auto& clip : sound_source().one_shots()) n += clip == "errormessage";
    return n;
  }
  float height_above_home(int i) const {
    return bottle(i).object().position().y - bottle(i).Orginalposition.y;
  }
};

TEST_F(TapTest, LiftRisesByTheFrameSteppedAmountAndDropReturnsHome) {
  load_board();
  tap_bottle(0);
  EXPECT_EQ(selection(), &bottle(0));
  EXPECT_TRUE(bottle(0).Selected);
  frames(5);
  // At 60 frames a second the steps see t = 0, 0.5 and 1: 0 + 0.25 + 0.5, then 0.5 more.
  EXPECT_NEAR(height_above_home(0), 1.25f, 1e-4);
  tap_world({0, 9});  // empty space: stays lifted
  EXPECT_EQ(selection(), &bottle(0));
  tap_bottle(0);  // the lifted bottle again: drop
  EXPECT_EQ(selection(), nullptr);
  EXPECT_FALSE(bottle(0).Selected);
  frames(5);
  EXPECT_EQ(bottle(0).object().position(), bottle(0).Orginalposition);
  EXPECT_EQ(errors(), 0);
}

TEST_F(TapTest, EmptyAndFilledBottlesHopWithoutSelection) {
  load_board();
  for (int i : {1, 2}) {
    tap_bottle(i);
    EXPECT_EQ(selection(), nullptr);
    EXPECT_FALSE(bottle(i).Selected);
    frames(1);
    EXPECT_GT(height_above_home(i), 0.0f);  // the hop rises during its steps...
    frames(5);
    EXPECT_EQ(bottle(i).object().position(), bottle(i).Orginalposition);  // ...then snaps home
  }
  EXPECT_EQ(errors(), 0);
  EXPECT_EQ(doubles.vibration.count, 0);
}

TEST_F(TapTest, RefusedMovesSoundVibrateAndDrop) {
  // Onto a full bottle showing the same top, onto a filled one, onto another top colour.
  for (int target : {3, 2, 4}) {
    SCOPED_TRACE(target);
    load_board();
    const int errors_before = errors();
    const int vibrations_before = doubles.vibration.count;
    tap_bottle(0);
    tap_bottle(target);
    EXPECT_EQ(errors(), errors_before + 1);
    EXPECT_EQ(doubles.vibration.count, vibrations_before + 1);
    EXPECT_EQ(selection(), nullptr);
    EXPECT_FALSE(bottle(0).Selected);
    EXPECT_FALSE(bottle(0).is_pouring());
    frames(5);
    EXPECT_EQ(bottle(0).object().position(), bottle(0).Orginalposition);
  }
}

TEST_F(TapTest, APouringBottleIgnoresTapsAndOthersStayUsable) {
  load_board();
  tap_bottle(0);
  tap_bottle(1);  // [A B] pours its B into the empty bottle
  ASSERT_TRUE(bottle(0).is_pouring());
  EXPECT_EQ(selection(), nullptr);
  frames(40);
  tap_bottle(0);  // pouring: nothing
  EXPECT_EQ(selection(), nullptr);
  tap_bottle(4);  // another bottle lifts at once
  EXPECT_EQ(selection(), &bottle(4));
  tap_bottle(0);  // still nothing, and the lifted bottle stays lifted
  EXPECT_EQ(selection(), &bottle(4));
  EXPECT_TRUE(bottle(4).Selected);
  ASSERT_TRUE(settle());
}

TEST_F(TapTest, PoursIntoAndOutOfABottleThatIsStillFilling) {
  load({{{"AB", "B", "CB", "", "D"}, 1}});
  tap_bottle(0);
  tap_bottle(1);  // B on its way onto the B of bottle 1
  tap_bottle(2);
  tap_bottle(1);  // a second B into the same bottle: its room was reserved
  EXPECT_TRUE(bottle(2).is_pouring());
  EXPECT_EQ(bottle(1).incoming_layers(), 2);
  tap_bottle(1);
  tap_bottle(3);  // out of the filling bottle: its three B leave once they have landed
  EXPECT_TRUE(bottle(1).is_pouring());
  for (int frame = 0; frame < 600 && !settle(0.02); ++frame) {
    for (auto* b : bottles()) {
      ASSERT_GE(b->numberofcolorsinbottle(), 0);
      ASSERT_LE(b->stack_count(), 4);
    }
  }
  ASSERT_TRUE(settle());
  EXPECT_EQ(stack(0), "A");
  EXPECT_EQ(stack(1), "");
  EXPECT_EQ(stack(2), "C");
  EXPECT_EQ(stack(3), "BBB");
}

TEST_F(TapTest, ABottleCappedByLiquidOnItsWayCannotPour) {
  load({{{"BBB", "B", ""}, 1}});
  tap_bottle(0);
  tap_bottle(1);  // completes bottle 1 at commit
  tap_bottle(1);
  tap_bottle(2);  // refused: bottle 1 will be filled
  EXPECT_FALSE(bottle(1).is_pouring());
  EXPECT_EQ(errors(), 1);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(bottle(1).filled());
  EXPECT_EQ(board().CurrentfilledBottles(), 1);
}

}  // namespace
}  // namespace decant::testing
