// The bottle liquid: layers of colour clipped to the bottle's mask, with a surface
// that stays level with the world however the bottle is tilted. Pure pixel code, no SDL,
// so the window and the headless screenshots draw exactly the same liquid.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/math.h"

namespace render {

using Rgba = engine::Color;

// A mask image reduced to what the liquid needs: coverage per pixel (0..255) and the
// rows its covered part spans. The liquid's height scale runs from 0 at the lowest
// covered row to 1 at the highest, so padding around the art does not shift the layers.
class LiquidMask {
 public:
  LiquidMask() = default;
  LiquidMask(int width, int height, std::vector<std::uint8_t> coverage);

  int width() const { return width_; }
  int height() const { return height_; }
  std::uint8_t at(int x, int y) const {
    return coverage_[static_cast<std::size_t>(y) * width_ + x];
  }
  // Covered rows, in image rows (0 = top); bottom_row >= top_row when anything is covered.
  int top_row() const { return top_row_; }
  int bottom_row() const { return bottom_row_; }
  bool empty() const { return bottom_row_ < top_row_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> coverage_;
  int top_row_ = 0;
  int bottom_row_ = -1;
};

// The liquid shader's inputs and where the mask lands on the target.
//
// How the values are read: L is the height of a point above the bottom of the mask's
// covered span, as a fraction of that span when the bottle stands upright, measured
// straight up in the world from the centre of the span and multiplied by `size`
// ("_Size"). Layer i (colour i, "_C(i+1)") fills 0.25·i <= L < 0.25·(i+1); nothing is
// drawn above L = `fill` ("_fillamount"). So an upright bottle with fill 0.5 shows its
// two lower colours, and a size above 1 squeezes the layers when the tilted bottle is
// shorter in the world than it is upright.
struct LiquidParams {
  std::array<Rgba, 4> colors{};
  float fill = 0;
  float size = 1;
  // Affine map from mask image pixels (x right, y down) to target pixels:
  // target = (a·x + b·y + tx, c·x + d·y + ty). Target y grows downwards.
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  float opacity = 1;
};

// A rectangle of target pixels, half-open.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
};

// The target pixels the mask covers under the params' map, clipped to `clip`.
PixelRect liquid_bounds(const LiquidMask& mask, const LiquidParams& params, PixelRect clip);

// Writes the liquid of `bounds` into `pixels` (ARGB8888 as 32-bit words, not
// premultiplied, `stride` words a row; pixel (0,0) of the buffer is bounds.x, bounds.y).
// Pixels outside the liquid become fully transparent.
void rasterise_liquid(const LiquidMask& mask, const LiquidParams& params, PixelRect bounds,
                      std::uint32_t* pixels, int stride);

// The same liquid blended straight over an opaque ARGB8888 picture (`pixels` is its
// pixel bounds.x, bounds.y); the software path's shortcut past an intermediate texture.
void composite_liquid(const LiquidMask& mask, const LiquidParams& params, PixelRect bounds,
                      std::uint32_t* pixels, int stride);

}  // namespace render
