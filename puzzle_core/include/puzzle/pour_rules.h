// The pour rules, written once: the board's components, the hint, the solver and the
// tools all decide "may this pour happen, and how much moves" through these functions.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "puzzle/color.h"

namespace puzzle {

inline constexpr int kBottleCapacity = 4;

// A colour on a compact board: an index into the level's own colour list.
using ColorId = std::uint8_t;

// One bottle of the compact board: layers bottom first; slots at or above `count`
// are not part of the stack. `filled` is set when the bottle is completed as the
// target of a pour and never cleared; a filled bottle neither pours nor receives.
struct BottleState {
  std::array<ColorId, kBottleCapacity> layers{};
  int count = 0;
  bool filled = false;

  friend bool operator==(const BottleState&, const BottleState&) = default;
};

using Board = std::vector<BottleState>;

// --- Primitive rules, for callers that keep their own colour representation. ---

// Layers a pour moves: the source's top run, limited by the room left in the target.
int layers_to_move(int source_top_run, int target_count);

// Whether a target holding `target_count` layers takes a colour; `top_matches` tells
// whether its top layer equals that colour (ignored for an empty target).
bool target_accepts(int target_count, bool top_matches);

// Top run over colour slots, bottom first, of which the first `count` are the stack
// (exact colour equality); 0 when count is 0.
int top_run(const Rgba* slots, int count);

// `count` is 4 and all four slots hold one colour.
bool is_complete(const Rgba* slots, int count);

// --- Rules on the compact board. ---

// Length of the run of equal layers counted down from the top; 0 for an empty bottle.
int top_run(const BottleState& bottle);

// Four layers of one colour.
bool is_complete(const BottleState& bottle);

// Source holds a layer and is not filled; target is not filled, has room, and is
// empty or shows the source's top colour. Pouring a bottle into itself is refused.
bool can_pour(const BottleState& source, const BottleState& target);

// Moves layers_to_move(top_run(source), target.count) layers when can_pour allows it
// and returns that number (0 and no change otherwise). The target becomes `filled`
// when the pour completes it; the source's slots above its new count are cleared.
int apply_pour(BottleState& source, BottleState& target);

// Every nonempty bottle is complete: nothing is left to sort.
bool is_sorted(const Board& board);

}  // namespace puzzle
