// A small floating-point RGBA canvas that draws anti-aliased shapes from signed distance
// functions, so every sprite is built from exact geometry and renders the same on every run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace art {

struct Vec2 {
  float x = 0;
  float y = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) {
  return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
  return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(Vec2 a, float s) {
  return {a.x * s, a.y * s};
}
float dot(Vec2 a, Vec2 b);
float length(Vec2 a);

// Straight (not premultiplied) colour, components 0..1.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
};
Rgba hex(uint32_t rgb, float alpha = 1.0f);
Rgba mix(Rgba a, Rgba b, float t);
Rgba lighten(Rgba c, float amount);  // towards white
Rgba darken(Rgba c, float amount);   // towards black
Rgba with_alpha(Rgba c, float a);
Rgba desaturate(Rgba c, float amount);

// Signed distance in picture units: negative inside, positive outside.
using Sdf = std::function<float(Vec2)>;
using Paint = std::function<Rgba(Vec2)>;

Sdf circle(Vec2 c, float r);
Sdf ellipse(Vec2 c, float rx, float ry);  // approximate, good near the outline
Sdf rounded_box(Vec2 c, Vec2 half, float radius);
Sdf capsule(Vec2 a, Vec2 b, float r);
Sdf polygon(std::vector<Vec2> points);
Sdf arc(Vec2 c, float r, float half_width, float from_deg,
        float to_deg);  // angles clockwise from up
Sdf star_shape(Vec2 c, float outer, float inner, int points, float rotation_deg);
Sdf unite(Sdf a, Sdf b);
Sdf intersect(Sdf a, Sdf b);
Sdf subtract(Sdf a, Sdf b);
Sdf grow(Sdf a, float by);           // outward offset (negative shrinks)
Sdf shell(Sdf a, float half_width);  // a band around the outline
Sdf shift(Sdf a, Vec2 by);

Paint solid(Rgba c);
struct Stop {
  float at;
  Rgba color;
};
Paint linear(Vec2 from, Vec2 to, std::vector<Stop> stops);
Paint radial(Vec2 c, float r, std::vector<Stop> stops);

struct FillStyle {
  float softness = 0;  // 0: one-pixel anti-aliased edge; >0: feathered over this many units
  float opacity = 1;
  const Sdf* clip = nullptr;  // optional second shape the fill is limited to
};

// Shapes and paints are given in the picture's own units; a canvas of density d has d
// pixels a unit, so the same drawing makes the picture for a denser screen, its edges
// still one pixel of anti-aliasing wide.
class Canvas {
 public:
  Canvas(int width, int height, float density = 1);
  // In pixels.
  int width() const { return width_; }
  int height() const { return height_; }
  float density() const { return density_; }

  void fill(const Sdf& shape, const Paint& paint, FillStyle style = {});
  void fill(const Sdf& shape, Rgba color, FillStyle style = {});
  // Whole-canvas paint, e.g. a background gradient.
  void flood(const Paint& paint);
  // Multiplies the existing alpha by the shape's coverage (keeps only what lies inside).
  void mask(const Sdf& shape);

  // 8-bit straight-alpha RGBA rows, top row first.
  std::vector<uint8_t> to_rgba8() const;
  // Fraction of the pixels in row y whose coverage is above one half (for the liquid masks).
  float row_coverage(int y) const;

 private:
  int width_;
  int height_;
  float density_;
  std::vector<float> px_;  // premultiplied RGBA
};

// Writes an 8-bit RGBA PNG; returns an error text, empty on success.
std::string write_png(const std::string& path, const Canvas& canvas);

}  // namespace art
