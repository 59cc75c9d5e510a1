// The exact solver: proves a board solvable or not and returns a shortest pour list.
// Used by the level tools and tests; the in-game hint is a separate greedy scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "puzzle/pour_rules.h"

namespace puzzle {

// One pour, in board indices of the board as it was given.
struct Pour {
  int source = 0;
  int target = 0;

  friend bool operator==(const Pour&, const Pour&) = default;
};

enum class SolveStatus {
  kSolved,      // `moves` sorts the board
  kUnsolvable,  // every reachable state was searched: no pour sequence sorts the board
  kGaveUp,      // the state budget ran out, or the board cannot be searched (see `error`)
};

struct SolveOptions {
  // States the shortest-path search may store before it settles for a short path.
  std::uint64_t shortest_budget = 1'500'000;
  // States the whole search may store before it gives up.
  std::uint64_t max_states = 6'000'000;
};

struct SolveResult {
  SolveStatus status = SolveStatus::kGaveUp;
  bool shortest = false;  // `moves` is proven to be a shortest solution
  std::vector<Pour> moves;
  // Distinct board states (bottle order ignored) the search expanded.
  std::uint64_t explored = 0;
  // Distinct unsorted states the search reached in which no pour is possible (or
  // only one that moves a whole one-colour bottle into an empty one, which changes
  // nothing): positions from which the level cannot be finished.
  std::uint64_t dead_ends = 0;
  std::string error;
};

// Solves with the pour rules of pour_rules.h. At most 16 bottles and 15 colours.
// A bottle holding four equal layers counts as filled and stays where it is. A* over states with
// the bottle order canonicalised, with a consistent lower bound on the pours left, so the first
// solution found is shortest; past `shortest_budget` a weighted search still proves
// solvability exactly but the path may be longer than the shortest.
SolveResult solve(const Board& board, const SolveOptions& options = {});

struct DecideResult {
  SolveStatus status = SolveStatus::kGaveUp;
  std::uint64_t states = 0;  // distinct boards stored
  std::string error;
};

// Decides only whether the board can be sorted, with the same rules as solve() and no
// path: much faster on boards that are solvable or whose reachable boards are few.
// kGaveUp once `max_states` boards are stored.
DecideResult decide_solvable(const Board& board, std::uint64_t max_states);

// Lower bound on the pours left: runs of equal layers on the board minus the colours
// that lie at the bottom of some bottle. Exposed for tests.
int pours_lower_bound(const Board& board);

}  // namespace puzzle
