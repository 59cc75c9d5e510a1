// How hard a level is, as the catalogue is ordered by it: the pours of a shortest
// solution, and how often random legal play runs into a board from which no solution
// exists. Also the key under which two boards count as the same level.
#pragma once

#include <cstdint>
#include <string>

#include "puzzle/pour_rules.h"
#include "puzzle/solver.h"

namespace puzzle {

// Random games per measurement: enough that the share moves in steps of about 2 %.
inline constexpr int kDifficultyGames = 48;

struct Difficulty {
  SolveStatus status = SolveStatus::kGaveUp;
  bool shortest = false;  // `pours` is proven shortest
  int pours = 0;          // pours of the solution found
  double dead_share = 0;  // 0 to 1
  double score = 0;       // difficulty_score(pours, dead_share)
  std::uint64_t explored = 0;
};

// The one figure the catalogue is ordered by: the pours a player must make, weighted up
// to double by how often random play dead-ends.
double difficulty_score(int pours, double dead_share);

// Share of `games` random legal games from `board` that reach a board from which no
// solution exists. Each game pours at random (pours that change nothing left out)
// until the board is sorted, no pour is left, or 300 pours were made; a dead board
// stays dead, so the board it ends on tells whether the game met one. Seeded by
// `seed`, so the figure repeats.
double dead_end_share(const Board& board, int games, std::uint64_t seed);

// A seed made from the board's layers in board order.
std::uint64_t board_seed(const Board& board);

// Solves the board and plays `games` random games from it (seeded by the board).
Difficulty measure_difficulty(const Board& board, int games = kDifficultyGames,
                              const SolveOptions& options = {});

// Equal for two boards exactly when one is the other with its colours renamed and its
// bottles reordered: the smallest text of the layers over every bottle order, colours
// numbered by first appearance. `filled` flags are ignored.
std::string canonical_key(const Board& board);

}  // namespace puzzle
