// The colour-to-symbol choice of the colour marks.
#include "puzzle/layer_marks.h"

#include <vector>

#include "puzzle/color_vision.h"
#include "puzzle/level_generator.h"

namespace puzzle {

// Gives a colour the palette position of an exact match, else of the entry with the least
// CIEDE2000 difference, the earlier one on a tie, and builds the sprite name from that position.
int layer_mark_index(const Rgba& color) {
  // Built on the first call and reused by later ones.
  static const std::vector<PaletteEntry> palette = default_palette();
  for (std::size_t i = 0; i < palette.size(); ++i)
    if (palette[i].color == color) return static_cast<int>(i);
  int best = 0;
  double best_difference = 0;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const double d = seen_difference(color, palette[i].color, Vision::kNormal);
    if (i == 0 || d < best_difference) {
      best = static_cast<int>(i);
      best_difference = d;
    }
  }
  return best;
}

std::string layer_mark_sprite(const Rgba& color) {
  return "mark_" + std::to_string(layer_mark_index(color));
}

}  // namespace puzzle
