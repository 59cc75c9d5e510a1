// Pour rules and the pour sequence on the real components: layers moved, rotation
// index, colours written at begin, counts at commit, cached top values, event order.
#include <cmath>

#include "board_fixture.h"
#include "engine/button.h"
#include "engine/object.h"
#include "engine/physics2d.h"
#include "engine/sprite_renderer.h"
#include "engine/text.h"

namespace decant::testing {
namespace {

// The helper returns while the pour is still running, so a test can look at the state right after
// the begin and then call settle for the end state. It does not check that the pour was accepted.
class PourTest : public BoardTest {
 protected:
  // Lift `source`, tap `target`: the pour begins in that frame.
  void pour(int source, int target) {
    tap_bottle(source);
    tap_bottle(target);
  }
};

TEST_F(PourTest, LayersMovedRotationIndexAndStacksAfterThePour) {
  struct Case {
    const char* source;
    const char* target;
    int moved;
    int rotation_index;
    const char* source_after;
    const char* target_after;
    bool filled;
  };
  const Case cases[] = {
      {"ABBB", "", 3, 2, "A", "BBB", false},     {"BBBB", "", 4, 3, "", "BBBB", true},
      {"BBB", "CCB", 1, 1, "BB", "CCBB", false}, {"ABBB", "CCB", 1, 0, "ABB", "CCBB", false},
      {"AB", "B", 1, 2, "A", "BB", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
    load({{{c.source, c.target, "D"}, 1}});
    pour(0, 1);
    Bottlecontroller& s = bottle(0);
    Bottlecontroller& t = bottle(1);
    ASSERT_TRUE(s.is_pouring());
    EXPECT_EQ(s.numberofcolorstotransfer(), c.moved);
    EXPECT_EQ(s.rotationindex, c.rotation_index);
    // Begin draws every target slot from its count up in the poured colour; counts wait.
    const int before = static_cast<int>(std::string(c.target).size());
    for (int i = before; i < 4; ++i) EXPECT_EQ(t.drawn_color(i), test_colour('B')) << i;
    EXPECT_EQ(t.numberofcolorsinbottle(), before);
    EXPECT_EQ(t.TopColor(), test_colour('B'));
    ASSERT_TRUE(settle());
    EXPECT_EQ(stack(0), c.source_after);
    EXPECT_EQ(stack(1), c.target_after);
    EXPECT_EQ(t.filled(), c.filled);
    EXPECT_EQ(board().CurrentfilledBottles(), c.filled ? 1 : 0);
    // The source's slots above its new count keep the colours they were drawn in.
    for (int i = s.numberofcolorsinbottle(); i < static_cast<int>(std::string(c.source).size());
         ++i)
      EXPECT_EQ(s.drawn_color(i), test_colour(c.source[i]));
  }
}

TEST_F(PourTest, AcceptanceCompareColoursExactlyAndRefuseFullBottles) {
  load({{{"AB", "", "ABBB", "Ca", "CA"}, 1}});
  // The acceptance check is called directly here, without the taps that come before it in play, so
  // the cached top values are brought up to date first.
  for (auto* b : bottles()) b->UpadteTopColorValues();
  EXPECT_TRUE(bottle(1).fillbottlecheck(test_colour('E')));   // empty takes anything
  EXPECT_FALSE(bottle(2).fillbottlecheck(test_colour('B')));  // four layers, own top too
  EXPECT_FALSE(bottle(3).fillbottlecheck(test_colour('A')));  // differs only in alpha
  EXPECT_TRUE(bottle(4).fillbottlecheck(test_colour('A')));
  EXPECT_FALSE(bottle(4).fillbottlecheck(test_colour('a')));
}

TEST_F(PourTest, AnAuthoredCompleteBottleIsNotFilledAndStillPours) {
  load({{{"BBBB", "", "A"}, 1}});
  EXPECT_FALSE(bottle(0).filled());
  pour(0, 1);
  ASSERT_TRUE(settle());
  EXPECT_EQ(stack(1), "BBBB");
  EXPECT_TRUE(bottle(1).filled());
  EXPECT_TRUE(bottle(1).filledCapAnim->active_self());
}

TEST_F(PourTest, AnEmptiedBottleThatReceivesOneLayerPoursThatLayer) {
  load({{{"BB", "", "AC", ""}, 1}});
  pour(0, 1);  // [B B] -> empty: two layers
  ASSERT_TRUE(settle());
  EXPECT_EQ(stack(0), "");
  EXPECT_EQ(bottle(0).numberofTopColorlayers(), 0);  // the session's stack: nothing on top
  pour(2, 0);                                        // one C into the emptied bottle
  ASSERT_TRUE(settle());
  EXPECT_EQ(stack(0), "C");
  EXPECT_EQ(bottle(0).numberofTopColorlayers(), 1);
  pour(0, 3);
  EXPECT_EQ(bottle(0).numberofcolorstotransfer(), 1);
  ASSERT_TRUE(settle());
  EXPECT_EQ(stack(3), "C");
}

TEST_F(PourTest, LipAndDirectionFollowTheSidesOfTheTwoBottles) {
  load({{{"AB", ""}, 1}});
  pour(0, 1);  // source on the left: its right lip, turning clockwise, onto the target's left lip
  EXPECT_EQ(bottle(0).choosenrotationpoint, bottle(0).rightrotationpoint);
  EXPECT_EQ(bottle(0).directionalmultiplayer, 1.0f);
  EXPECT_EQ(bottle(0).endposition, bottle(1).leftrotationpoint->position());
  ASSERT_TRUE(settle());

  load({{{"", "AB"}, 1}});
  pour(1, 0);  // source on the right: the mirror image
  EXPECT_EQ(bottle(1).choosenrotationpoint, bottle(1).leftrotationpoint);
  // The multiplier has the opposite sign to the rotation: -1 here goes with a positive angle.
  EXPECT_EQ(bottle(1).directionalmultiplayer, -1.0f);
  EXPECT_EQ(bottle(1).endposition, bottle(0).rightrotationpoint->position());
  // The first turn is counter-clockwise: positive rotation.
  while (bottle(1).object().rotation() == 0.0f && bottle(1).is_pouring()) frames(1);
  EXPECT_GT(bottle(1).object().rotation(), 0.0f);
  ASSERT_TRUE(settle());
  EXPECT_EQ(stack(0), "B");
}

// Every observable effect of one pour, frame by frame, in the order they must happen.
TEST_F(PourTest, EventsOfOnePourHappenInOrder) {
  set_backend_level(26);
  load({{{"AB", "", "D"}, 1}});
  Bottlecontroller& s = bottle(0);
  Bottlecontroller& t = bottle(1);
  auto* hint = board().hint_button;
  auto* tube = board().tube_button;
  hint->interactable = tube->interactable = true;
  const engine::Vec3 home = s.Orginalposition;
  const auto image_order = [&] { return s.bottle_image()->sorting_order; };
  const auto mask_order = [&] { return s.bottlemaskobject->sorting_order; };

  pour(0, 1);
  // Begin.
  EXPECT_FALSE(s.tap_area()->enabled());
  EXPECT_TRUE(t.tap_area()->enabled());
  EXPECT_FALSE(hint->interactable);
  EXPECT_FALSE(tube->interactable);
  EXPECT_FALSE(s.Selected);
  EXPECT_EQ(image_order(), Bottlecontroller::kRestImageOrder + 2);
  EXPECT_EQ(mask_order(), Bottlecontroller::kRestMaskOrder + 2);

  enum Step { arrival, stream, commit, sound_stop, upright, home_step };
  int at[6] = {-1, -1, -1, -1, -1, -1};
  float fill_at_stream = 0;
  for (int frame = 0; frame < 400 && at[home_step] < 0; ++frame) {
    frames(1);
    if (at[arrival] < 0 && sound_source().clip() == "waterdropsound") {
      at[arrival] = frame;
      EXPECT_NEAR(s.object().position().x, s.endposition.x, 1e-4);
      EXPECT_NEAR(s.object().position().y, s.endposition.y, 1e-4);
    }
    if (at[stream] < 0 && s.waterdropline->enabled()) {
      at[stream] = frame;
      EXPECT_EQ(s.waterdropline->start_color, test_colour('B'));
      EXPECT_FLOAT_EQ(s.waterdropline->start_width, 0.15f);
      EXPECT_FLOAT_EQ(s.waterdropline->end_width, 0.35f);
      const auto& p = s.waterdropline->positions;
      // Straight down onto the target's liquid (its bottom while it is still empty).
      EXPECT_FLOAT_EQ(p[1].x, p[0].x);
      EXPECT_NEAR(p[1].y, t.liquid_surface().y, 1e-4f);
      EXPECT_LT(p[1].y, p[0].y);
      fill_at_stream = t.fill_amount();
    }
    if (at[commit] < 0 && t.numberofcolorsinbottle() == 1) {
      at[commit] = frame;
      EXPECT_EQ(s.numberofcolorsinbottle(), 1);
      EXPECT_FALSE(s.waterdropline->enabled());
      EXPECT_FLOAT_EQ(t.fill_amount(), t.fillamounts[1]);
      // The source rests at the fill of the layers it kept.
      EXPECT_NEAR(s.fill_amount(), s.fillamounts[1], 1e-5);
    }
    if (at[sound_stop] < 0 && at[arrival] >= 0 && sound_source().clip().empty())
      at[sound_stop] = frame;
    if (at[upright] < 0 && at[commit] >= 0 && s.object().rotation() == 0.0f) {
      at[upright] = frame;
      EXPECT_EQ(s.TopColor(), test_colour('A'));
      EXPECT_EQ(s.numberofTopColorlayers(), 1);
    }
    if (at[home_step] < 0 && !s.is_pouring()) at[home_step] = frame;
  }
  for (int i = 0; i < 6; ++i) ASSERT_GE(at[i], 0) << "step " << i << " never happened";
  EXPECT_LT(at[arrival], at[stream]);
  EXPECT_LE(at[stream], at[commit]);
  EXPECT_GE(fill_at_stream, 0.0f);
  EXPECT_EQ(at[sound_stop], at[commit]);  // the tilt back starts in the commit's frame
  EXPECT_LT(at[commit], at[upright]);
  EXPECT_LT(at[upright], at[home_step]);
  // Home.
  EXPECT_EQ(s.object().position(), home);
  EXPECT_TRUE(s.tap_area()->enabled());
  EXPECT_TRUE(t.tap_area()->enabled());
  EXPECT_EQ(image_order(), Bottlecontroller::kRestImageOrder);
  EXPECT_EQ(mask_order(), Bottlecontroller::kRestMaskOrder);
  EXPECT_TRUE(hint->interactable);
  EXPECT_TRUE(tube->interactable);
  EXPECT_FLOAT_EQ(s.bottlemaskobject->material.get_float("_Size"), s.ScaleandrotateMultiplayer(0));
}

TEST_F(PourTest, ToolButtonsReturnByBackendLevelWhenAPourIsHome) {
  struct Case {
    int level;
    bool hint, tube;
  };
  for (const Case c : {Case{0, false, false}, Case{10, false, false}, Case{11, false, true},
                       Case{25, false, true}, Case{26, true, true}, Case{500, false, false}}) {
    SCOPED_TRACE(c.level);
    set_backend_level(c.level);
    load({{{"AB", "", "D"}, 1}});
    board().hint_lock_caption->text = "locked";
    board().tube_lock_caption->text = "locked";
    pour(0, 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(board().hint_button->interactable, c.hint);
    EXPECT_EQ(board().tube_button->interactable, c.tube);
    EXPECT_EQ(board().tube_lock_caption->text.empty(), c.level >= 11);
    EXPECT_EQ(board().hint_lock_caption->text.empty(), c.level >= 26);
  }
}

TEST_F(PourTest, AStreamThatNeverReachesTheLipStillMovesTheLayers) {
  load({{{"AB", "", "D"}, 1}});
  bottle(0).fillamountcurve = engine::Curve::constant(1.0f);  // never below the rest fill
  pour(0, 1);
  bool stream_seen = false;
  float target_fill_before_commit = -1;
  while (bottle(0).is_pouring()) {
    stream_seen |= bottle(0).waterdropline->enabled();
    if (bottle(1).numberofcolorsinbottle() == 0)
      target_fill_before_commit = bottle(1).fill_amount();
    frames(1);
  }
  EXPECT_FALSE(stream_seen);
  EXPECT_FLOAT_EQ(target_fill_before_commit, bottle(1).fillamounts[0]);
  EXPECT_EQ(stack(1), "B");
  EXPECT_FLOAT_EQ(bottle(1).fill_amount(), bottle(1).fillamounts[1]);
}

}  // namespace
}  // namespace decant::testing
