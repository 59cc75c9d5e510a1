// Which tools the player's backend level unlocks. One rule for the board (the tool
// buttons a pour gives back) and for the gameplay screen's controls at start.
#pragma once

namespace decant {

inline constexpr int kFirstTubeLevel = 11;
inline constexpr int kFirstHintLevel = 26;
// Played with neither tool, and skipped only with the special pass.
inline constexpr int kSpecialLevel = 500;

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
