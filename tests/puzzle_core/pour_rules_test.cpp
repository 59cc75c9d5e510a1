// Pour rules on the compact board: acceptance, how much moves, completion.
#include <gtest/gtest.h>

#include <string>

#include "puzzle/pour_rules.h"

namespace puzzle {
namespace {

// "ABBB" = bottom A then three B; "" = empty.
BottleState bottle(const std::string& layers, bool filled = false) {
  // Letters become ids counted from A as 0, and slot 0 is the bottom. The filled flag is passed
  // separately because four equal layers do not set it by themselves.
  BottleState state;
  for (char c : layers) state.layers[state.count++] = static_cast<ColorId>(c - 'A');
  state.filled = filled;
  return state;
}

// One row holds both bottles before the pour, the verdict, the layers moved and both bottles
// afterwards. Refused rows repeat the starting bottles, so they also check that a refusal changes
// nothing.
struct PourCase {
  const char* name;
  std::string source, target;
  bool target_filled;
  bool allowed;
  int moved;
  std::string source_after, target_after;
  bool target_becomes_filled;
};

TEST(PourRules, TableOfPours) {
  // A pour moves the smaller of the top run and the free room: BBB onto ABB has a run of three but
  // room for one, so one layer moves and BB stays behind.
  const PourCase cases[] = {
      {"run into empty", "ABBB", "", false, true, 3, "A", "BBB", false},
      {"whole bottle into empty fills it", "BBBB", "", false, true, 4, "", "BBBB", true},
      {"limited by room", "BBB", "ABB", false, true, 1, "BB", "ABBB", false},
      {"one of a mixed top", "ABBB", "BBB", false, true, 1, "ABB", "BBBB", true},
      {"completes target", "AB", "BBB", false, true, 1, "A", "BBBB", true},
      {"top colour differs", "AB", "BA", false, false, 0, "AB", "BA", false},
      {"full target refuses its own colour", "B", "ABBB", false, false, 0, "B", "ABBB", false},
      {"empty source", "", "", false, false, 0, "", "", false},
      {"filled target never receives", "A", "AAAA", true, false, 0, "A", "AAAA", true},
      {"single layer onto match", "CA", "A", false, true, 1, "C", "AA", false},
  };
  for (const PourCase& c : cases) {
    SCOPED_TRACE(c.name);
    BottleState source = bottle(c.source);
    BottleState target = bottle(c.target, c.target_filled);
    // The verdict has to be asked first, since apply_pour changes both bottles in place.
    EXPECT_EQ(can_pour(source, target), c.allowed);
    EXPECT_EQ(apply_pour(source, target), c.moved);
    EXPECT_EQ(source, bottle(c.source_after));
    EXPECT_EQ(target.count, static_cast<int>(c.target_after.size()));
    EXPECT_EQ(target.filled, c.target_becomes_filled);
    // Only slots below the count belong to the bottle, so those above it are not compared.
    for (int i = 0; i < target.count; ++i)
      EXPECT_EQ(target.layers[i], static_cast<ColorId>(c.target_after[i] - 'A'));
  }
}

TEST(PourRules, FilledBottleNeverPoursAndSelfPourIsRefused) {
  BottleState filled = bottle("AAAA", true);
  BottleState empty = bottle("");
  EXPECT_FALSE(can_pour(filled, empty));
  // An authored bottle of four equal layers is not filled and may pour.
  BottleState authored = bottle("AAAA");
  EXPECT_TRUE(can_pour(authored, empty));
  BottleState one = bottle("AB");
  // The bottle has room and its top matches itself, so only noticing that source and target are
  // the same bottle can refuse this pour.
  EXPECT_FALSE(can_pour(one, one));
  EXPECT_EQ(apply_pour(one, one), 0);
}

TEST(PourRules, TopRunAndCompletion) {
  EXPECT_EQ(top_run(bottle("")), 0);
  // The lowest A does not count, because the B above it ends the run.
  EXPECT_EQ(top_run(bottle("ABAA")), 2);
  EXPECT_EQ(top_run(bottle("BBBB")), 4);
  EXPECT_EQ(top_run(bottle("AAB")), 1);
  EXPECT_TRUE(is_complete(bottle("CCCC")));
  EXPECT_FALSE(is_complete(bottle("CCC")));
  EXPECT_FALSE(is_complete(bottle("CCCD")));
  EXPECT_TRUE(is_sorted({bottle("AAAA"), bottle(""), bottle("BBBB")}));
  // Each bottle shows a single colour, yet the four A are spread over two bottles, so the board is
  // not sorted.
  EXPECT_FALSE(is_sorted({bottle("AAA"), bottle("A")}));
}

TEST(PourRules, ColourSlotsCompareExactly) {
  // The see-through red differs from red in alpha alone and the near red by a millionth of blue.
  // Neither may count as the same colour, so no tolerance is allowed.
  const Rgba red{1.0f, 0.0f, 0.0f, 1.0f};
  const Rgba red_see_through{1.0f, 0.0f, 0.0f, 0.5f};
  const Rgba nearly_red{1.0f, 0.0f, 0.000001f, 1.0f};
  const Rgba left_over{0.0f, 0.0f, 1.0f, 1.0f};
  Rgba stack[4] = {red_see_through, red, red, left_over};
  EXPECT_EQ(top_run(stack, 3), 2);  // slot 3 is not part of a three-layer stack
  EXPECT_EQ(top_run(stack, 0), 0);
  Rgba full[4] = {red, red, red, red};
  EXPECT_TRUE(is_complete(full, 4));
  EXPECT_FALSE(is_complete(full, 3));
  full[0] = nearly_red;
  EXPECT_FALSE(is_complete(full, 4));
  EXPECT_EQ(top_run(full, 4), 3);
}

TEST(PourRules, PrimitivesMatchTheBoardRules) {
  // The arguments are the top run and the layers already in the target: a run of 3 onto 2 layers
  // has room for 2, and a full target takes 0.
  EXPECT_EQ(layers_to_move(3, 0), 3);
  EXPECT_EQ(layers_to_move(3, 2), 2);
  EXPECT_EQ(layers_to_move(2, 4), 0);
  // An empty target accepts without a matching top, a full one refuses even with a match, and in
  // between the match decides.
  EXPECT_TRUE(target_accepts(0, false));
  EXPECT_FALSE(target_accepts(4, true));
  EXPECT_TRUE(target_accepts(2, true));
  EXPECT_FALSE(target_accepts(2, false));
}

}  // namespace
}  // namespace puzzle
