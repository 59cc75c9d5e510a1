// The dead-end check against the exact solver: a table of small boards, and every
// board met in random play on catalogue levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "puzzle/dead_end.h"
#include "puzzle/level_catalogue.h"
#include "puzzle/level_generator.h"
#include "puzzle/solver.h"

namespace puzzle {
namespace {

// "ABB|C|" = bottles bottom first, one letter per layer; a trailing '!' marks filled.
Board board(const std::string& text) {
  // Starts with one bottle and each '|' adds another, so a trailing '|' means an empty bottle:
  // "ABAB|BABA|" makes three.
  Board result(1);
  for (char c : text) {
    if (c == '|') {
      result.emplace_back();
    } else if (c == '!') {
      result.back().filled = true;
    } else {
      BottleState& b = result.back();
      // A becomes colour 0, B colour 1 and so on. `count` serves as the write position and ends as
      // the number of layers.
      b.layers[b.count++] = static_cast<ColorId>(c - 'A');
    }
  }
  return result;
}

BoardOutlook outlook_of(SolveStatus status) {
  switch (status) {
    case SolveStatus::kSolved:
      return BoardOutlook::kSolvable;
    case SolveStatus::kUnsolvable:
      return BoardOutlook::kDead;
    case SolveStatus::kGaveUp:
      // A search that gave up proves nothing either way, so it leaves the switch and becomes
      // kUnknown.
      break;
  }
  return BoardOutlook::kUnknown;
}

TEST(DeadEnd, AgreesWithTheSolverOnSmallBoards) {
  struct Case {
    const char* name;
    const char* board;
    BoardOutlook expected;
    // Independent of the outlook: a sorted board is solvable with no pour left, and a dead one may
    // still allow pours. In "BACC|BCAB|CA|BA" the A on "CA" can go onto "BA", yet no order of
    // pours sorts the board.
    bool pours_left;
  };
  const Case cases[] = {
      {"sorted", "AAAA!|BBBB!|", BoardOutlook::kSolvable, false},
      {"one pour from sorted", "AAA|BBBB!|A", BoardOutlook::kSolvable, true},
      {"needs the empty bottle", "ABAB|BABA|", BoardOutlook::kSolvable, true},
      {"no empty bottle, tops differ", "ABAB|BABA|CCCC!", BoardOutlook::kDead, false},
      {"pours left, none leads anywhere", "BACC|BCAB|CA|BA", BoardOutlook::kDead, true},
      {"the same with an extra tube", "BACC|BCAB|CA|BA|", BoardOutlook::kSolvable, true},
      {"a colour that cannot fill a bottle", "AAB|BBB|A|", BoardOutlook::kDead, true},
      {"three colours, two empty", "ABCA|BCAB|CABC||", BoardOutlook::kSolvable, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Board b = board(c.board);
    const DeadEndResult result = check_dead_end(b);
    EXPECT_EQ(result.outlook, c.expected);
    EXPECT_EQ(result.pours_left, c.pours_left);
    // Holds the table itself to the solver, so a wrong expectation cannot pass.
    EXPECT_EQ(result.outlook, outlook_of(solve(b).status));
  }
}

TEST(DeadEnd, AgreesWithTheSolverThroughRandomPlay) {
  Catalogue catalogue;
  std::string error;
  ASSERT_TRUE(
      load_catalogue(std::string(DECANT_DATA_DIR) + "/levels/levels.json", catalogue, error))
      << error;
  // The fixed seed replays the same games on each run, so a reported entry and step can be reached
  // again.
  SplitMix64 random(99);
  int dead = 0, solvable = 0, dead_with_pours = 0;
  for (int game = 0; game < 150; ++game) {
    const int entry = static_cast<int>(random.below(300));
    Board b = board_of(catalogue.levels.Levels[entry]);
    if (random.below(4) == 0) b.emplace_back();  // an extra tube
    for (int step = 0; step < 40; ++step) {
      const DeadEndResult result = check_dead_end(b);
      const SolveResult reference = solve(b);
      // Must come before the comparison: a solver that gave up maps to kUnknown and would agree
      // with a check that also had no answer.
      ASSERT_NE(reference.status, SolveStatus::kGaveUp);
      ASSERT_EQ(result.outlook, outlook_of(reference.status))
          << "entry " << entry << ", step " << step;
      dead += result.outlook == BoardOutlook::kDead;
      dead_with_pours += result.outlook == BoardOutlook::kDead && result.pours_left;
      solvable += result.outlook == BoardOutlook::kSolvable;
      std::vector<Pour> legal;
      for (int i = 0; i < static_cast<int>(b.size()); ++i)
        for (int j = 0; j < static_cast<int>(b.size()); ++j)
          if (i != j && can_pour(b[i], b[j])) legal.push_back({i, j});
      // Tested after the board has been checked, so finished and stuck boards are counted before
      // the game ends.
      if (legal.empty()) break;
      const Pour p = legal[random.below(legal.size())];
      apply_pour(b[p.source], b[p.target]);
    }
  }
  // These floors keep the agreement above from being empty: play must have met plenty of both
  // outcomes. The last one demands at least one dead board with no pour left, as dead_with_pours
  // counts a subset of dead.
  EXPECT_GT(dead_with_pours, 50);
  EXPECT_GT(solvable, 500);
  EXPECT_GT(dead, dead_with_pours);
}

TEST(DeadEnd, SaysNothingWhilePouringOrPastTheCap) {
  BoardSession session(board("ABAB|BABA||"), {{1, 0, 0, 1}, {0, 0, 1, 1}}, 2);
  // The pour has begun but not settled, so the outlook stays unknown until settle_all() finishes
  // it.
  ASSERT_NE(session.begin_pour(0, 2), 0);
  EXPECT_EQ(check_dead_end(session).outlook, BoardOutlook::kUnknown);
  session.settle_all();
  EXPECT_EQ(check_dead_end(session).outlook, BoardOutlook::kSolvable);
  // A dead board whose search needs more boards than allowed.
  const Board dead = board("BACC|BCAB|CA|BA");
  // The same board under two limits: running out of states must give kUnknown, never kDead, which
  // needs a finished search.
  EXPECT_EQ(check_dead_end(dead, {.max_states = 2}).outlook, BoardOutlook::kUnknown);
  EXPECT_EQ(check_dead_end(dead, {.max_states = 100000}).outlook, BoardOutlook::kDead);
}

}  // namespace
}  // namespace puzzle
