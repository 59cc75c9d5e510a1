// Colour-vision simulation and CIEDE2000, after Sharma, Wu and Dalal (2005) for the
// difference and Machado et al. (2009) for the deficiencies.
#include "puzzle/color_vision.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace puzzle {
namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// Severity 1.0 rows of the published tables, linear RGB to linear RGB.
constexpr Matrix kDeuteranopia = {{{0.367322, 0.860646, -0.227968},
                                   {0.280085, 0.672501, 0.047413},
                                   {-0.011820, 0.042940, 0.968881}}};
constexpr Matrix kProtanopia = {{{0.152286, 1.052583, -0.204868},
                                 {0.114503, 0.786281, 0.099216},
                                 {-0.003882, -0.048116, 1.051998}}};

// Undoes the sRGB curve, because the matrices and the XYZ conversion hold for linear light only.
double to_linear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double to_gamma(double c) {
  // A matrix row can leave 0 to 1: pure green under kProtanopia gets a red of 1.052583, cut to 1
  // here.
  c = std::clamp(c, 0.0, 1.0);
  return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

double degrees(double radians) {
  return radians * 180.0 / std::numbers::pi;
}
double radians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

}  // namespace

std::string_view vision_name(Vision vision) {
  switch (vision) {
    case Vision::kNormal:
      return "normal";
    case Vision::kDeuteranopia:
      return "deuteranopia";
    case Vision::kProtanopia:
      return "protanopia";
  }
  return "?";
}

Rgba simulate_vision(const Rgba& color, Vision vision) {
  if (vision == Vision::kNormal) return color;
  // Any value other than kNormal and kDeuteranopia takes the protanopia matrix.
  const Matrix& m = vision == Vision::kDeuteranopia ? kDeuteranopia : kProtanopia;
  const double in[3] = {to_linear(color.r), to_linear(color.g), to_linear(color.b)};
  double out[3];
  for (int row = 0; row < 3; ++row)
    out[row] = m[row][0] * in[0] + m[row][1] * in[1] + m[row][2] * in[2];
  return {static_cast<float>(to_gamma(out[0])), static_cast<float>(to_gamma(out[1])),
          static_cast<float>(to_gamma(out[2])), color.a};
}

Lab to_lab(const Rgba& color) {
  const double r = to_linear(color.r), g = to_linear(color.g), b = to_linear(color.b);
  // sRGB primaries to XYZ, relative to the D65 white.
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  auto f = [](double t) {
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    // The root and the straight line meet at e: cbrt(e) is 6/29, and k * e is 8, so (8 + 16) / 116
    // is 6/29 too.
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
  };
  const double fx = f(x), fy = f(y), fz = f(z);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double ciede2000(const Lab& first, const Lab& second) {
  const double c1 = std::hypot(first.a, first.b), c2 = std::hypot(second.a, second.b);
  const double c_mean7 = std::pow((c1 + c2) / 2.0, 7.0);
  // Near grey g approaches 0.5 and stretches a by half; for strong colours it falls towards 0. A
  // mean chroma of 25 gives about 0.146.
  const double g = 0.5 * (1.0 - std::sqrt(c_mean7 / (c_mean7 + std::pow(25.0, 7.0))));
  const double a1 = (1.0 + g) * first.a, a2 = (1.0 + g) * second.a;
  const double cp1 = std::hypot(a1, first.b), cp2 = std::hypot(a2, second.b);
  auto hue = [](double b, double a) {
    // A grey has no hue; 0 stands in, and the sums below rely on that value.
    if (a == 0.0 && b == 0.0) return 0.0;
    double h = degrees(std::atan2(b, a));
    return h < 0.0 ? h + 360.0 : h;
  };
  const double hp1 = hue(first.b, a1), hp2 = hue(second.b, a2);

  const double dl = second.L - first.L;
  const double dc = cp2 - cp1;
  double dh = 0.0;
  if (cp1 * cp2 != 0.0) {
    dh = hp2 - hp1;
    // Takes the short way round the circle: from hue 350 to hue 10 the raw -340 becomes 20.
    if (dh > 180.0) dh -= 360.0;
    if (dh < -180.0) dh += 360.0;
  }
  const double dH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2.0));

  const double l_mean = (first.L + second.L) / 2.0;
  const double cp_mean = (cp1 + cp2) / 2.0;
  double hp_mean = hp1 + hp2;
  // When either colour is grey its hue is 0, so the sum is already the other one's hue and must
  // not be halved.
  if (cp1 * cp2 != 0.0) {
    // Hues 350 and 10 lie 340 apart, so their plain mean of 180 would point the wrong way; the sum
    // of 360 gives 0 instead.
    if (std::abs(hp1 - hp2) <= 180.0)
      hp_mean /= 2.0;
    else
      hp_mean = hp_mean < 360.0 ? (hp_mean + 360.0) / 2.0 : (hp_mean - 360.0) / 2.0;
  }
  const double t = 1.0 - 0.17 * std::cos(radians(hp_mean - 30.0)) +
                   0.24 * std::cos(radians(2.0 * hp_mean)) +
                   0.32 * std::cos(radians(3.0 * hp_mean + 6.0)) -
                   0.20 * std::cos(radians(4.0 * hp_mean - 63.0));
  // Peaks at 30 for a mean hue of 275 and fades within a few dozen degrees, so rt matters for
  // blues and is close to 0 elsewhere.
  const double d_theta = 30.0 * std::exp(-std::pow((hp_mean - 275.0) / 25.0, 2.0));
  const double cp_mean7 = std::pow(cp_mean, 7.0);
  const double rc = 2.0 * std::sqrt(cp_mean7 / (cp_mean7 + std::pow(25.0, 7.0)));
  const double l50 = (l_mean - 50.0) * (l_mean - 50.0);
  // Lightness counts in full at a mean of 50 and less towards black and white, where sl reaches
  // about 1.75.
  const double sl = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
  const double sc = 1.0 + 0.045 * cp_mean;
  const double sh = 1.0 + 0.015 * cp_mean * t;
  const double rt = -std::sin(radians(2.0 * d_theta)) * rc;
  const double tl = dl / sl, tc = dc / sc, th = dH / sh;
  // The last term can be negative: it ties the chroma and hue differences together.
  return std::sqrt(tl * tl + tc * tc + th * th + rt * tc * th);
}

// Both colours pass through the same simulation before they are compared. Alpha has no effect,
// since to_lab reads only the three colour channels.
double seen_difference(const Rgba& first, const Rgba& second, Vision vision) {
  return ciede2000(to_lab(simulate_vision(first, vision)), to_lab(simulate_vision(second, vision)));
}

}  // namespace puzzle
