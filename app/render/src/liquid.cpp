// The liquid rasteriser. The height scale depends only on the target row, so layer and
// fill are decided once a row and the inner loop is a mask lookup and a store.
#include "render/liquid.h"

#include <algorithm>
#include <cmath>

namespace render {

LiquidMask::LiquidMask(int width, int height, std::vector<std::uint8_t> coverage)
    : width_(width), height_(height), coverage_(std::move(coverage)) {
  if (width_ <= 0 || height_ <= 0 ||
      coverage_.size() < static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {
    width_ = height_ = 0;
    coverage_.clear();
    return;
  }
  // A faint halo of antialiasing should not count as liquid space.
  constexpr std::uint8_t kCovered = 16;
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* row = &coverage_[static_cast<std::size_t>(y) * width_];
    if (std::any_of(row, row + width_, [](std::uint8_t v) { return v >= kCovered; })) {
      if (bottom_row_ < top_row_) top_row_ = y;
      bottom_row_ = y;
    }
  }
}

namespace {

struct Inverse {
  float ia, ib, ic, id;
  bool ok;
};

Inverse invert(const LiquidParams& p) {
  const float det = p.a * p.d - p.b * p.c;
  if (std::fabs(det) < 1e-9f) return {0, 0, 0, 0, false};
  return {p.d / det, -p.b / det, -p.c / det, p.a / det, true};
}

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

PixelRect liquid_bounds(const LiquidMask& mask, const LiquidParams& p, PixelRect clip) {
  if (mask.empty() || !invert(p).ok) return {};
  const float xs[2] = {0.0f, static_cast<float>(mask.width())};
  const float ys[2] = {static_cast<float>(mask.top_row()),
                       static_cast<float>(mask.bottom_row() + 1)};
  float min_x = 1e30f, min_y = 1e30f, max_x = -1e30f, max_y = -1e30f;
  for (float x : xs) {
    for (float y : ys) {
      const float tx = p.a * x + p.b * y + p.tx;
      const float ty = p.c * x + p.d * y + p.ty;
      min_x = std::min(min_x, tx);
      max_x = std::max(max_x, tx);
      min_y = std::min(min_y, ty);
      max_y = std::max(max_y, ty);
    }
  }
  const int x0 = std::max(clip.x, static_cast<int>(std::floor(min_x)));
  const int y0 = std::max(clip.y, static_cast<int>(std::floor(min_y)));
  const int x1 = std::min(clip.x + clip.w, static_cast<int>(std::ceil(max_x)));
  const int y1 = std::min(clip.y + clip.h, static_cast<int>(std::ceil(max_y)));
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

// Exact integer division by 255 for values up to 255 * 255.
inline std::uint32_t div255(std::uint32_t v) {
  return (v + 1 + (v >> 8)) >> 8;
}

// Narrows the half-open column range [first, last) to the columns where
// start + step * col lies in [0, limit).
void clip_axis(float start, float step, float limit, int& first, int& last) {
  if (std::fabs(step) < 1e-12f) {
    if (start < 0 || start >= limit) last = first;
    return;
  }
  // start + step * col >= 0 and < limit, solved for col.
  float lo = (0 - start) / step, hi = (limit - start) / step;
  if (step < 0) std::swap(lo, hi);
  // lo is inclusive, hi exclusive; nudge inwards so rounding never reaches outside.
  first = std::max(first, static_cast<int>(std::ceil(lo + 1e-4f)));
  last = std::min(last, static_cast<int>(std::ceil(hi - 1e-4f)));
}

template <bool kOver>
void liquid_pass(const LiquidMask& mask, const LiquidParams& p, PixelRect bounds,
                 std::uint32_t* pixels, int stride) {
  if (bounds.empty()) return;
  const Inverse inv = invert(p);
  // An empty bottle shows nothing, even where a squeezed scale would reach below zero.
  if (mask.empty() || !inv.ok || p.fill <= 0) {
    if (kOver) return;
    for (int y = 0; y < bounds.h; ++y)
      std::fill_n(pixels + static_cast<std::size_t>(y) * stride, bounds.w, 0u);
    return;
  }

  // The covered span, upright, in target pixels: its centre and its length along the
  // mask's own vertical axis.
  const float span_rows = static_cast<float>(mask.bottom_row() - mask.top_row() + 1);
  const float centre_x = mask.width() * 0.5f;
  const float centre_y = (mask.top_row() + mask.bottom_row() + 1) * 0.5f;
  const float centre_ty = p.c * centre_x + p.d * centre_y + p.ty;
  const float span_px = span_rows * std::sqrt(p.b * p.b + p.d * p.d);
  const float size = p.size > 1e-4f ? p.size : 1e-4f;
  const float l_per_px = size / std::max(span_px, 1e-4f);

  std::array<std::uint32_t, 4> rgb{};
  std::array<float, 4> alpha{};
  std::array<std::uint32_t, 4> rgb_surface{};
  for (int i = 0; i < 4; ++i) {
    const Rgba& c = p.colors[i];
    rgb[i] =
        (std::uint32_t{to_byte(c.r)} << 16) | (std::uint32_t{to_byte(c.g)} << 8) | to_byte(c.b);
    // A slightly lighter rim at the surface reads as a meniscus and shows the level.
    rgb_surface[i] = (std::uint32_t{to_byte(c.r * 0.7f + 0.3f)} << 16) |
                     (std::uint32_t{to_byte(c.g * 0.7f + 0.3f)} << 8) | to_byte(c.b * 0.7f + 0.3f);
    alpha[i] = std::clamp(c.a, 0.0f, 1.0f) * std::clamp(p.opacity, 0.0f, 1.0f) / 255.0f;
  }
  // Coverage to the layer's opacity, a table per layer instead of a multiply a pixel.
  std::array<std::uint8_t, 4 * 256> coverage_to_alpha{};
  for (int i = 0; i < 4; ++i)
    for (int cov = 0; cov < 256; ++cov)
      coverage_to_alpha[static_cast<std::size_t>(i) * 256 + cov] =
          static_cast<std::uint8_t>(std::min(255.0f, cov * alpha[i] * 255.0f + 0.5f));
  const float rim = 2.0f * l_per_px;
  const int mw = mask.width();
  const int mh = mask.height();

  for (int row = 0; row < bounds.h; ++row) {
    std::uint32_t* out = pixels + static_cast<std::size_t>(row) * stride;
    const float ty = static_cast<float>(bounds.y + row) + 0.5f;
    const float level = 0.5f + (centre_ty - ty) * l_per_px;
    if (level >= p.fill) {
      if (!kOver) std::fill_n(out, bounds.w, 0u);
      continue;
    }
    const int layer = std::clamp(static_cast<int>(std::floor(level * 4.0f)), 0, 3);
    const std::uint32_t colour = (p.fill - level) < rim ? rgb_surface[layer] : rgb[layer];

    // Mask coordinates advance linearly along the row; only the columns whose mask
    // coordinates fall inside the mask are visited, so the loop needs no bounds checks.
    const float dx0 = static_cast<float>(bounds.x) + 0.5f - p.tx;
    const float dy = ty - p.ty;
    const float mx0 = inv.ia * dx0 + inv.ib * dy;
    const float my0 = inv.ic * dx0 + inv.id * dy;
    int first = 0, last = bounds.w;  // half-open
    clip_axis(mx0, inv.ia, static_cast<float>(mw), first, last);
    clip_axis(my0, inv.ic, static_cast<float>(mh), first, last);
    first = std::clamp(first, 0, bounds.w);
    last = std::clamp(last, first, bounds.w);
    if (!kOver) {
      std::fill_n(out, first, 0u);
      std::fill_n(out + last, bounds.w - last, 0u);
    }
    const std::uint8_t* lut = &coverage_to_alpha[static_cast<std::size_t>(layer) * 256];
    for (int col = first; col < last; ++col) {
      const float mx = mx0 + inv.ia * static_cast<float>(col);
      const float my = my0 + inv.ic * static_cast<float>(col);
      // Inside the mask both are at least 0, where truncation is floor; the clamp
      // catches the last rounding error at the edges.
      const int ix = std::min(static_cast<int>(mx), mw - 1);
      const int iy = std::min(static_cast<int>(my), mh - 1);
      const std::uint32_t a = lut[mask.at(std::max(ix, 0), std::max(iy, 0))];
      if constexpr (kOver) {
        if (a >= 255) {
          out[col] = 0xFF000000u | colour;
        } else if (a > 0) {
          const std::uint32_t d = out[col];
          const std::uint32_t ia = 255 - a;
          const std::uint32_t r = div255(((colour >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * ia);
          const std::uint32_t g = div255(((colour >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * ia);
          const std::uint32_t b = div255((colour & 0xFF) * a + (d & 0xFF) * ia);
          out[col] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
      } else {
        out[col] = a == 0 ? 0u : (a << 24) | colour;
      }
    }
  }
}

}  // namespace

void rasterise_liquid(const LiquidMask& mask, const LiquidParams& p, PixelRect bounds,
                      std::uint32_t* pixels, int stride) {
  liquid_pass<false>(mask, p, bounds, pixels, stride);
}

void composite_liquid(const LiquidMask& mask, const LiquidParams& p, PixelRect bounds,
                      std::uint32_t* pixels, int stride) {
  liquid_pass<true>(mask, p, bounds, pixels, stride);
}

}  // namespace render
