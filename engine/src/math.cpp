// Vector, colour and transform helpers.
#include "engine/math.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace engine {

namespace {
// The value of `digits` hexadecimal digits, or -1 when any is not one.
int hex_value(std::string_view digits) {
  unsigned value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // from_chars stops quietly at the first character that is not a digit: "1g" gives 1 and no
  // error. Only the comparison with the end rejects it.
  if (error != std::errc{} || end != digits.data() + digits.size()) return -1;
  return static_cast<int>(value);
}

struct NamedColor {
  const char* name;
  Color color;
};
// The names interface markup commonly uses.
const NamedColor kNamed[] = {
    {"red", {1, 0, 0, 1}},           {"green", {0, 0.5f, 0, 1}},
    {"blue", {0, 0, 1, 1}},          {"white", {1, 1, 1, 1}},
    {"black", {0, 0, 0, 1}},         {"yellow", {1, 0.92f, 0.016f, 1}},
    {"cyan", {0, 1, 1, 1}},          {"magenta", {1, 0, 1, 1}},
    {"grey", {0.5f, 0.5f, 0.5f, 1}}, {"gray", {0.5f, 0.5f, 0.5f, 1}},
    {"orange", {1, 0.65f, 0, 1}},    {"purple", {0.5f, 0, 0.5f, 1}},
    {"lime", {0, 1, 0, 1}},          {"clear", {0, 0, 0, 0}},
};
}  // namespace

// Text without '#' is tried as a name in any letter case, then as bare hexadecimal, so "ff0000"
// works too.
std::optional<Color> Color::parse(std::string_view text) {
  if (!text.empty() && text[0] == '#') {
    text.remove_prefix(1);
  } else {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& n : kNamed)
      if (lower == n.name) return n.color;
  }
  const size_t n = text.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  // Alpha keeps this 1 when the text has only three or six digits.
  float parts[4] = {1, 1, 1, 1};
  const bool short_form = n <= 4;
  const size_t count = short_form ? n : n / 2;
  for (size_t i = 0; i < count; ++i) {
    // A single digit stands for itself doubled: "f" is 15 * 17 = 255, the same as "ff". A bad
    // digit gives -17 here or -1 in the long form, so one sign check serves both.
    const int v = short_form ? hex_value(text.substr(i, 1)) * 17 : hex_value(text.substr(2 * i, 2));
    if (v < 0) return std::nullopt;
    parts[i] = static_cast<float>(v) / 255.0f;
  }
  return Color{parts[0], parts[1], parts[2], parts[3]};
}

std::string Color::to_hex() const {
  // Clamps, then rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128, printed as 80.
  auto byte = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  // Exactly '#', eight digits and the terminator; the clamp in byte() keeps every channel to two
  // digits.
  char buf[10];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", byte(r), byte(g), byte(b), byte(a));
  return buf;
}

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}
// t is not clamped, so values outside 0 to 1 extrapolate.
float lerp(float a, float b, float t) {
  return a + (b - a) * t;
}
Vec3 lerp(Vec3 a, Vec3 b, float t) {
  return a + (b - a) * t;
}

Mat2D Mat2D::rotate(float degrees) {
  const float r = radians(degrees);
  const float c = std::cos(r), s = std::sin(r);
  return {c, s, -s, c, 0, 0};
}

Mat2D Mat2D::trs(Vec2 p, float rotation_degrees, Vec2 s) {
  if (rotation_degrees == 0) return {s.x, 0, 0, s.y, p.x, p.y};
  const float r = radians(rotation_degrees);
  const float c = std::cos(r), n = std::sin(r);
  // Scales first, then rotates, then translates. (a, b) is where the x axis lands and (c, d) the y
  // axis.
  return {c * s.x, n * s.x, -n * s.y, c * s.y, p.x, p.y};
}

// The product applies r first, then l, which is why a parent's matrix goes on the left.
Mat2D operator*(const Mat2D& l, const Mat2D& r) {
  return {l.a * r.a + l.c * r.b, l.b * r.a + l.d * r.b,          l.a * r.c + l.c * r.d,
          l.b * r.c + l.d * r.d, l.a * r.tx + l.c * r.ty + l.tx, l.b * r.tx + l.d * r.ty + l.ty};
}

Mat2D Mat2D::inverse() const {
  const float det = a * d - b * c;
  // A scale of zero on either axis has no inverse; the all-zero matrix avoids dividing by zero.
  if (det == 0) return {0, 0, 0, 0, 0, 0};
  const float id = 1.0f / det;
  Mat2D m{d * id, -b * id, -c * id, a * id, 0, 0};
  // The translation is undone in the inverted axes, so this needs m's first four values to be set
  // already.
  m.tx = -(m.a * tx + m.c * ty);
  m.ty = -(m.b * tx + m.d * ty);
  return m;
}

// The angle of the transformed x axis, between -180 and 180; whole turns are lost, and a negative
// x scale reads as a half turn.
float Mat2D::rotation_degrees() const {
  return std::atan2(b, a) * (180.0f / kPi);
}

}  // namespace engine
