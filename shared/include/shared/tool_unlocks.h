// Which tools the player's backend level unlocks, by the tool table
// (shared/tools_and_purposes.h). One rule for the board (the tool buttons a pour gives
// back), the dead-end panel and the gameplay screen's controls at start.
#pragma once

#include "shared/tools_and_purposes.h"

namespace decant {

inline constexpr int kFirstTubeLevel = tool_row(Tool::tube).first_level;
inline constexpr int kFirstHintLevel = tool_row(Tool::hint).first_level;

struct ToolUnlocks {
  bool tube = false;     // the tube button leaves its locked look
  bool hint = false;     // the hint button leaves its locked look
  bool special = false;  // the special level: both are unlocked but not usable

  bool tube_usable() const { return tube && !special; }
  bool hint_usable() const { return hint && !special; }
};

// Below level 11 both tools keep their locked look, from 11 the tube and from 26 the
// hint leave it; the special level 500 takes both away again.
ToolUnlocks tool_unlocks(int backend_level);

}  // namespace decant
