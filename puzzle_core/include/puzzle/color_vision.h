// How far apart two liquid colours look, to people with normal colour vision and to
// people with the two common red-green deficiencies: the palette must keep colours
// that share a board apart for all of them.
#pragma once

#include <array>
#include <string_view>

#include "puzzle/color.h"

namespace puzzle {

enum class Vision {
  kNormal,
  kDeuteranopia,  // no green-sensitive cones
  kProtanopia,    // no red-sensitive cones
};
inline constexpr std::array<Vision, 3> kVisions = {Vision::kNormal, Vision::kDeuteranopia,
                                                   Vision::kProtanopia};
std::string_view vision_name(Vision vision);

// CIE L*a*b* under the D65 white point.
struct Lab {
  double L = 0, a = 0, b = 0;
};

// The colour as seen with `vision`: Machado, Oliveira and Fernandes (2009) at severity
// 1.0, applied to linear RGB, the result clamped to the sRGB gamut. Alpha is kept.
Rgba simulate_vision(const Rgba& color, Vision vision);

// sRGB (alpha ignored) to L*a*b*.
Lab to_lab(const Rgba& color);

// The CIEDE2000 colour difference (kL = kC = kH = 1).
double ciede2000(const Lab& first, const Lab& second);

// CIEDE2000 between two colours as seen with `vision`.
double seen_difference(const Rgba& first, const Rgba& second, Vision vision);

// The least difference two colours that share a board may show, for every vision.
inline constexpr double kMinSeenDifference = 15.0;

}  // namespace puzzle
