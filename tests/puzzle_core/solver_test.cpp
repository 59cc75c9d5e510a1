// The exact solver against hand-made boards and a brute-force breadth-first search.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "puzzle/level_generator.h"
#include "puzzle/solver.h"

namespace puzzle {
namespace {

// No bottle starts as filled, not even one with four equal layers; a test that needs the flag sets
// it itself.
Board board(const std::vector<std::string>& bottles) {
  Board result;
  for (const std::string& layers : bottles) {
    BottleState state;
    for (char c : layers) state.layers[state.count++] = static_cast<ColorId>(c - 'A');
    result.push_back(state);
  }
  return result;
}

// Plays the moves with the game's rules; fails the test on a refused pour.
Board replay(Board state, const std::vector<Pour>& moves) {
  // The board is passed by value, so the pours change only this copy and the caller can still
  // search or replay its own. EXPECT is used because the fatal ASSERT macros cannot stand in a
  // function that returns a value.
  for (const Pour& pour : moves) {
    EXPECT_NE(pour.source, pour.target);
    EXPECT_GT(apply_pour(state[pour.source], state[pour.target]), 0)
        << "refused pour " << pour.source << " -> " << pour.target;
  }
  return state;
}

// Reference: breadth-first search with the game's rules over bottle-order-free states.
// Returns the shortest number of pours, or -1 when the board cannot be sorted; counts
// the reached positions with no pour left in `stuck`.
int shortest_by_brute_force(const Board& start, int* stuck = nullptr) {
  // Writes each bottle as its layers, with a mark when filled, and sorts these parts before
  // joining them. Boards that differ only in bottle order, such as A beside an empty bottle either
  // way round, share a key and are searched once.
  auto key = [](Board b) {
    std::vector<std::string> parts;
    for (const BottleState& s : b)
      parts.push_back(std::string(s.layers.begin(), s.layers.begin() + s.count) +
                      (s.filled ? "!" : ""));
    std::sort(parts.begin(), parts.end());
    std::string joined;
    for (const auto& p : parts) joined += p + "|";
    return joined;
  };
  // The map holds the pours needed to reach each position and also serves as the set of positions
  // already seen.
  std::map<std::string, int> depth{{key(start), 0}};
  std::deque<Board> queue{start};
  while (!queue.empty()) {
    Board current = queue.front();
    queue.pop_front();
    int d = depth[key(current)];
    // Positions leave the queue in order of depth, so the first sorted one has the fewest pours.
    // Returning here also keeps sorted boards out of the stuck count.
    if (is_sorted(current)) return d;
    bool any_pour = false;
    for (std::size_t i = 0; i < current.size(); ++i)
      for (std::size_t j = 0; j < current.size(); ++j) {
        if (i == j) continue;
        // A pour changes the bottles in place, so each try works on a fresh copy. A result of 0
        // means the pour was refused.
        Board next = current;
        if (apply_pour(next[i], next[j]) == 0) continue;
        any_pour = true;
        // The insertion fails for a known key, so each position is queued once, with the smallest
        // depth at which it can be reached.
        if (depth.emplace(key(next), d + 1).second) queue.push_back(next);
      }
    // Adds to the caller's counter without resetting it. The count is complete only when the
    // search returns -1, since a solution ends it early.
    if (!any_pour && stuck) ++*stuck;
  }
  return -1;
}

// Makes four layers of each colour, shuffles them and deals them into full bottles, then adds the
// empty ones. All randomness comes from the generator passed in, so a seed fixes the board.
Board random_board(SplitMix64& random, int colors, int empties) {
  std::vector<ColorId> layers;
  for (int c = 0; c < colors; ++c)
    for (int k = 0; k < 4; ++k) layers.push_back(static_cast<ColorId>(c));
  // Swaps each place, from the last down, with a random one at or below it. The result depends
  // only on the generator, whereas std::shuffle may differ between standard libraries.
  for (std::size_t i = layers.size(); i > 1; --i) std::swap(layers[i - 1], layers[random.below(i)]);
  Board result(colors + empties);
  for (int b = 0; b < colors; ++b)
    for (int k = 0; k < 4; ++k) result[b].layers[result[b].count++] = layers[b * 4 + k];
  // Put an empty bottle first sometimes, so board order is exercised.
  std::rotate(result.begin(), result.begin() + random.below(result.size()), result.end());
  return result;
}

TEST(Solver, AlreadySortedNeedsNoPour) {
  // Neither full bottle is flagged as filled, yet the board counts as sorted and the answer is an
  // empty list of moves.
  SolveResult result = solve(board({"AAAA", "", "BBBB"}));
  EXPECT_EQ(result.status, SolveStatus::kSolved);
  EXPECT_TRUE(result.moves.empty());
  EXPECT_TRUE(result.shortest);
}

TEST(Solver, UnsolvableBoardsAreProven) {
  struct Case {
    const char* name;
    std::vector<std::string> bottles;
  };
  const Case cases[] = {
      {"no pour possible", {"ABAB", "BABA"}},
      {"every line of play gets stuck", {"BCCA", "BCAB", "ACBA", ""}},
      {"a colour with three layers", {"AAA", "B", "BBB", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b = board(c.bottles);
    // The brute-force search first confirms that the board really has no solution, so a mistake in
    // the table is not blamed on the solver.
    ASSERT_EQ(shortest_by_brute_force(b), -1);
    EXPECT_EQ(solve(b).status, SolveStatus::kUnsolvable);
  }
}

TEST(Solver, MovesUseTheGivenBoardOrder) {
  // Empty bottles at both ends make the positions matter: moves numbered in some other bottle
  // order would be refused or leave the replay unsorted.
  Board b = board({"", "ABAB", "BABA", ""});
  SolveResult result = solve(b);
  ASSERT_EQ(result.status, SolveStatus::kSolved);
  EXPECT_TRUE(is_sorted(replay(b, result.moves)));
  EXPECT_EQ(static_cast<int>(result.moves.size()), shortest_by_brute_force(b));
}

TEST(Solver, FilledBottleStaysOutOfTheSolution) {
  Board b = board({"AAAA", "B", "BBB"});
  b[0].filled = true;
  SolveResult result = solve(b);
  ASSERT_EQ(result.status, SolveStatus::kSolved);
  // Joining B and BBB takes one pour in either direction, so the test only asks that bottle 0 has
  // no part in it.
  ASSERT_EQ(result.moves.size(), 1u);
  EXPECT_NE(result.moves[0].source, 0);
  EXPECT_NE(result.moves[0].target, 0);
}

TEST(Solver, MatchesBruteForceOnRandomBoards) {
  SplitMix64 random(7);
  int unsolvable = 0;
  for (int round = 0; round < 60; ++round) {
    int colors = 2 + static_cast<int>(random.below(3));   // 2-4
    int empties = 1 + static_cast<int>(random.below(2));  // 1-2
    Board b = random_board(random, colors, empties);
    SCOPED_TRACE("round " + std::to_string(round));
    int expected = shortest_by_brute_force(b);
    SolveResult result = solve(b);
    // A negative result means no order of pours sorts the board. The solver must prove the same,
    // and there are no moves to replay.
    if (expected < 0) {
      ++unsolvable;
      EXPECT_EQ(result.status, SolveStatus::kUnsolvable);
      continue;
    }
    ASSERT_EQ(result.status, SolveStatus::kSolved);
    EXPECT_TRUE(result.shortest);
    EXPECT_EQ(static_cast<int>(result.moves.size()), expected);
    // The bound may fall short of the true number of pours but must not exceed it; a search that
    // prunes by too high a bound could discard the shortest solution.
    EXPECT_LE(pours_lower_bound(b), expected);
    EXPECT_TRUE(is_sorted(replay(b, result.moves)));
  }
  EXPECT_GT(unsolvable, 0) << "the sample should hold some unsolvable boards";
}

TEST(Solver, FallsBackToAShortPathWhenTheShortestSearchRunsOutOfBudget) {
  SplitMix64 random(11);
  Board b = random_board(random, 9, 2);
  SolveOptions options;
  // Ten is far too small for nine colours in eleven bottles, so the shortest search gives up. The
  // result must still be a valid solution, but its length is not promised and is not checked.
  options.shortest_budget = 10;
  SolveResult result = solve(b, options);
  ASSERT_EQ(result.status, SolveStatus::kSolved);
  EXPECT_FALSE(result.shortest);
  EXPECT_TRUE(is_sorted(replay(b, result.moves)));
  EXPECT_GT(result.explored, 0u);
}

TEST(Solver, RefusesBoardsItCannotPack) {
  std::vector<std::string> many(17, "");
  SolveResult too_many_bottles = solve(board(many));
  // Giving up is kept apart from unsolvable: it says nothing about the board, and the error text
  // gives the reason.
  EXPECT_EQ(too_many_bottles.status, SolveStatus::kGaveUp);
  EXPECT_FALSE(too_many_bottles.error.empty());

  std::vector<std::string> colors;
  // Sixteen bottles with one layer each, all of different colours. The error has to mention
  // colours, which shows that the refusal comes from them and not from the number of bottles.
  for (int c = 0; c < 16; ++c) colors.push_back(std::string(1, static_cast<char>('A' + c)));
  SolveResult too_many_colors = solve(board(colors));
  EXPECT_EQ(too_many_colors.status, SolveStatus::kGaveUp);
  EXPECT_NE(too_many_colors.error.find("colours"), std::string::npos);
}

TEST(Solver, CountsDeadEnds) {
  // Every line of play on this board ends with no pour left; an exhausted search
  // has met every one of those positions.
  Board b = board({"BCCA", "BCAB", "ACBA", ""});
  int stuck = 0;
  ASSERT_EQ(shortest_by_brute_force(b, &stuck), -1);
  SolveResult result = solve(b);
  EXPECT_EQ(result.status, SolveStatus::kUnsolvable);
  // The reference counts each stuck position once whatever the bottle order, so the totals agree
  // only if the solver also counts it once.
  EXPECT_EQ(result.dead_ends, static_cast<std::uint64_t>(stuck));
  EXPECT_GT(stuck, 0);
}

}  // namespace
}  // namespace puzzle
