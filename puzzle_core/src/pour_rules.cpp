// The pour rules on plain values; see pour_rules.h for the contract of each.
#include "puzzle/pour_rules.h"

#include <algorithm>

namespace puzzle {

int layers_to_move(int source_top_run, int target_count) {
  // The outer max turns an overfull target into 0 instead of a negative count. A run of 3 onto 2
  // layers moves min(3, 4 - 2) = 2, so a pour may split a run.
  return std::max(0, std::min(source_top_run, kBottleCapacity - target_count));
}

bool target_accepts(int target_count, bool top_matches) {
  // Tested first because an empty target has no top to match; can_pour passes false for it.
  if (target_count <= 0) return true;
  if (target_count >= kBottleCapacity) return false;
  return top_matches;
}

int top_run(const Rgba* slots, int count) {
  if (count <= 0) return 0;
  count = std::min(count, kBottleCapacity);
  int run = 1;
  while (run < count && slots[count - 1 - run] == slots[count - 1]) ++run;
  return run;
}

bool is_complete(const Rgba* slots, int count) {
  // The exact count test matters because top_run clamps, so an overfull count could still report a
  // full run.
  return count == kBottleCapacity && top_run(slots, count) == kBottleCapacity;
}

int top_run(const BottleState& bottle) {
  if (bottle.count <= 0) return 0;
  int run = 1;
  ColorId top = bottle.layers[bottle.count - 1];
  while (run < bottle.count && bottle.layers[bottle.count - 1 - run] == top) ++run;
  return run;
}

bool is_complete(const BottleState& bottle) {
  return bottle.count == kBottleCapacity && top_run(bottle) == kBottleCapacity;
}

bool can_pour(const BottleState& source, const BottleState& target) {
  if (&source == &target) return false;
  // Rejecting an empty source here keeps the count - 1 index below valid.
  if (source.filled || target.filled || source.count <= 0) return false;
  bool top_matches =
      target.count > 0 && target.layers[target.count - 1] == source.layers[source.count - 1];
  return target_accepts(target.count, top_matches);
}

int apply_pour(BottleState& source, BottleState& target) {
  if (!can_pour(source, target)) return 0;
  // Amount and colour are read before the loop, which changes both counts.
  int moved = layers_to_move(top_run(source), target.count);
  ColorId color = source.layers[source.count - 1];
  for (int i = 0; i < moved; ++i) {
    target.layers[target.count++] = color;
    source.layers[--source.count] = 0;
  }
  // Once set, can_pour refuses this bottle as source and target.
  if (is_complete(target)) target.filled = true;
  return moved;
}

bool is_sorted(const Board& board) {
  return std::all_of(board.begin(), board.end(), [](const BottleState& bottle) {
    // Judged from the layers, not the filled flag; a board without bottles counts as sorted.
    return bottle.count == 0 || is_complete(bottle);
  });
}

}  // namespace puzzle
