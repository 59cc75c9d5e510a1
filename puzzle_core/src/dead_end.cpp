// The dead-end check: a quick look for any legal pour, then the exact decision.
#include "puzzle/dead_end.h"

#include "puzzle/solver.h"

namespace puzzle {

DeadEndResult check_dead_end(const Board& board, const DeadEndOptions& options) {
  DeadEndResult result;
  if (is_sorted(board)) {
    result.outlook = BoardOutlook::kSolvable;
    return result;
  }
  for (std::size_t i = 0; i < board.size() && !result.pours_left; ++i)
    for (std::size_t j = 0; j < board.size() && !result.pours_left; ++j) {
      if (i == j || !can_pour(board[i], board[j])) continue;
      // A one-colour bottle poured whole into an empty one changes nothing.
      result.pours_left = !(board[j].count == 0 && top_run(board[i]) == board[i].count);
    }
  if (!result.pours_left) {
    result.outlook = BoardOutlook::kDead;
    return result;
  }
  const DecideResult decided = decide_solvable(board, options.max_states);
  result.states = decided.states;
  switch (decided.status) {
    case SolveStatus::kSolved:
      result.outlook = BoardOutlook::kSolvable;
      break;
    case SolveStatus::kUnsolvable:
      result.outlook = BoardOutlook::kDead;
      break;
    case SolveStatus::kGaveUp:
      result.outlook = BoardOutlook::kUnknown;
      break;
  }
  return result;
}

DeadEndResult check_dead_end(const BoardSession& session, const DeadEndOptions& options) {
  if (!session.settled()) return {};
  return check_dead_end(session.committed_board(), options);
}

}  // namespace puzzle
