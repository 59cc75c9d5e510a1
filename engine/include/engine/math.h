// Small value types shared by the runtime and the game: vectors, colours and
// the 2D affine transform used for world and interface placement.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

struct Vec2 {
  float x = 0, y = 0;
  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend bool operator==(Vec2, Vec2) = default;
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  Vec3() = default;
  Vec3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
  explicit Vec3(Vec2 v) : x(v.x), y(v.y) {}
  Vec2 xy() const { return {x, y}; }
  static Vec3 up() { return {0, 1, 0}; }
  friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend bool operator==(Vec3, Vec3) = default;
};

// Four 32-bit floats. Equality is exact on all four components: the bottle rules
// compare colours that come from the same authored values, never computed ones.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(Color, Color) = default;

  static Color white() { return {1, 1, 1, 1}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color clear() { return {0, 0, 0, 0}; }
  // "#RGB", "#RRGGBB", "#RRGGBBAA" (leading '#' optional) or a colour name
  // ("red", "white", ...). nullopt for anything else.
  static std::optional<Color> parse(std::string_view text);
  // "#RRGGBBAA", each component rounded to the nearest byte.
  std::string to_hex() const;
};

float clamp01(float v);
float lerp(float a, float b, float t);
Vec3 lerp(Vec3 a, Vec3 b, float t);
constexpr float kPi = 3.14159265358979323846f;
inline float radians(float degrees) {
  return degrees * (kPi / 180.0f);
}

// Column-major 2D affine transform: [a c tx; b d ty]. Points map as
// (a*x + c*y + tx, b*x + d*y + ty).
struct Mat2D {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static Mat2D translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static Mat2D scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Mat2D rotate(float degrees);
  // translate * rotate * scale, the usual order for an object's local transform.
  static Mat2D trs(Vec2 position, float rotation_degrees, Vec2 scale);

  Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Vec2 apply_vector(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
  Mat2D inverse() const;
  float rotation_degrees() const;  // angle of the x axis
  friend Mat2D operator*(const Mat2D& l, const Mat2D& r);
  friend bool operator==(const Mat2D&, const Mat2D&) = default;
};

// Axis-aligned rectangle: x,y is the minimum corner.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  bool contains(Vec2 p) const {
    return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace engine
