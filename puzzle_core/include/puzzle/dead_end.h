// Whether a settled board can still be solved: the exact search, capped in states, run
// when every pour has landed and gone home. The extra tubes on the board count like any
// bottle; tubes the player could still add do not.
#pragma once

#include <cstdint>

#include "puzzle/board_session.h"
#include "puzzle/pour_rules.h"

namespace puzzle {

enum class BoardOutlook {
  kSolvable,  // some sequence of pours completes the level
  kDead,      // none does: every reachable board was searched
  kUnknown,   // the cap was reached, or pours are still in flight: say nothing
};

struct DeadEndOptions {
  // Distinct boards the search may store before it answers kUnknown: about 15 ms on
  // one core. Boards met in random play on the largest levels need a few thousand.
  std::uint64_t max_states = 12'000;
};

struct DeadEndResult {
  BoardOutlook outlook = BoardOutlook::kUnknown;
  std::uint64_t states = 0;  // distinct boards the search stored
  bool pours_left = false;   // some legal pour changes the board (dead or not)
};

DeadEndResult check_dead_end(const Board& board, const DeadEndOptions& options = {});
// kUnknown while any pour is in flight.
DeadEndResult check_dead_end(const BoardSession& session, const DeadEndOptions& options = {});

}  // namespace puzzle
