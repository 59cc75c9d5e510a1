// Shape, paint and compositing primitives of the art generator; all arithmetic is plain
// float with no time or locale input, so the output bytes repeat exactly.
#include "canvas.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace art {

namespace {
// Turns geometry into pixels and then into a PNG. Shapes and paints are closures over a point in
// picture units: the combinators nest them, and Canvas::fill evaluates them at pixel centres,
// turns the distance into coverage and blends the paint over what is there. The canvas holds
// premultiplied floats, so the order of fills is part of the picture. to_rgba8 undoes the
// premultiplying, and write_png stores the bytes it returns.
constexpr float kPi = 3.14159265358979f;

float clamp01(float v) {
  return std::min(1.0f, std::max(0.0f, v));
}

float smoothstep(float a, float b, float x) {
  float t = clamp01((x - a) / (b - a));
  return t * t * (3 - 2 * t);
}

Rgba sample_stops(const std::vector<Stop>& stops, float t) {
  if (t <= stops.front().at) return stops.front().color;
  for (size_t i = 1; i < stops.size(); ++i) {
    if (t <= stops[i].at) {
      float span = stops[i].at - stops[i - 1].at;
      float f = span > 0 ? (t - stops[i - 1].at) / span : 1.0f;
      return mix(stops[i - 1].color, stops[i].color, f);
    }
  }
  return stops.back().color;
}
}  // namespace

float dot(Vec2 a, Vec2 b) {
  return a.x * b.x + a.y * b.y;
}
float length(Vec2 a) {
  return std::sqrt(dot(a, a));
}

Rgba hex(uint32_t rgb, float alpha) {
  return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f,
          alpha};
}
// t is not clamped, so a value outside 0..1 extrapolates past the two colours.
Rgba mix(Rgba a, Rgba b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}
Rgba lighten(Rgba c, float amount) {
  // White takes the alpha of c, so the mix changes the colour and leaves the transparency alone.
  Rgba w{1, 1, 1, c.a};
  return mix(c, w, amount);
}
Rgba darken(Rgba c, float amount) {
  Rgba k{0, 0, 0, c.a};
  return mix(c, k, amount);
}
Rgba with_alpha(Rgba c, float a) {
  return {c.r, c.g, c.b, a};
}
Rgba desaturate(Rgba c, float amount) {
  float grey = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
  return mix(c, Rgba{grey, grey, grey, c.a}, amount);
}

Sdf circle(Vec2 c, float r) {
  return [=](Vec2 p) { return length(p - c) - r; };
}

// k0 is 1 on the outline, which makes the result 0 there. For radii 15 and 12, a point 30 to the
// right has k0 = 2 and k1 = 30 / 225, giving 15, the true distance on that axis.
Sdf ellipse(Vec2 c, float rx, float ry) {
  return [=](Vec2 p) {
    Vec2 q = p - c;
    float k0 = length(Vec2{q.x / rx, q.y / ry});
    float k1 = length(Vec2{q.x / (rx * rx), q.y / (ry * ry)});
    // At the centre k0 and k1 are both 0, and the division below would give NaN.
    if (k1 == 0) return -std::min(rx, ry);
    return k0 * (k0 - 1.0f) / k1;
  };
}

// half includes the rounding: the box is shrunk by radius and the distance to that core is reduced
// by radius again. With half {36, 28} and radius 9, a point 40 to the right of the centre has qx =
// 13 and qy = -19, so the result is 13 - 9 = 4.
Sdf rounded_box(Vec2 c, Vec2 half, float radius) {
  return [=](Vec2 p) {
    float qx = std::fabs(p.x - c.x) - half.x + radius;
    float qy = std::fabs(p.y - c.y) - half.y + radius;
    float outside = length(Vec2{std::max(qx, 0.0f), std::max(qy, 0.0f)});
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
  };
}

Sdf capsule(Vec2 a, Vec2 b, float r) {
  return [=](Vec2 p) {
    Vec2 pa = p - a;
    Vec2 ba = b - a;
    float denom = dot(ba, ba);
    // h is the nearest spot along the segment, held to its ends, which gives the round caps. When
    // a equals b it stays 0 and the shape is a circle.
    float h = denom > 0 ? clamp01(dot(pa, ba) / denom) : 0.0f;
    return length(pa - ba * h) - r;
  };
}

// Needs at least one point; the last joins back to the first. Squared distances are compared and
// the root is taken once at the end. The sign flips at each edge crossed by a ray from p, so
// either winding order works and concave outlines are fine.
Sdf polygon(std::vector<Vec2> v) {
  return [v = std::move(v)](Vec2 p) {
    float d = dot(p - v[0], p - v[0]);
    float s = 1;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
      Vec2 e = v[j] - v[i];
      Vec2 w = p - v[i];
      float ee = dot(e, e);
      float h = ee > 0 ? clamp01(dot(w, e) / ee) : 0.0f;
      Vec2 b = w - e * h;
      d = std::min(d, dot(b, b));
      // One end is tested with >= and the other with <, so a ray through a shared corner is not
      // counted for both edges.
      bool c1 = p.y >= v[i].y;
      bool c2 = p.y < v[j].y;
      bool c3 = e.x * w.y > e.y * w.x;
      if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
  };
}

Sdf arc(Vec2 c, float r, float half_width, float from_deg, float to_deg) {
  float a0 = from_deg * kPi / 180;
  float a1 = to_deg * kPi / 180;
  // y grows downwards, so up is minus cosine; the atan2 below swaps its arguments to match.
  Vec2 e0{c.x + r * std::sin(a0), c.y - r * std::cos(a0)};
  Vec2 e1{c.x + r * std::sin(a1), c.y - r * std::cos(a1)};
  return [=](Vec2 p) {
    Vec2 q = p - c;
    float ang = std::atan2(q.x, -q.y);
    // atan2 gives -180 to 180 degrees, so an angle below the start is moved up one turn. For an
    // arc from 200 to 340, a point straight left comes out as -90 and becomes 270, which is
    // inside. Only one turn is added.
    if (ang < a0) ang += 2 * kPi;
    if (ang >= a0 && ang <= a1) return std::fabs(length(q) - r) - half_width;
    // Outside the sweep the nearer end point counts, which rounds the ends by half_width.
    return std::min(length(p - e0), length(p - e1)) - half_width;
  };
}

Sdf star_shape(Vec2 c, float outer, float inner, int points, float rotation_deg) {
  std::vector<Vec2> v;
  for (int i = 0; i < points * 2; ++i) {
    float ang = (rotation_deg + i * 180.0f / points) * kPi / 180;
    float r = (i % 2 == 0) ? outer : inner;
    v.push_back({c.x + r * std::sin(ang), c.y - r * std::cos(ang)});
  }
  return polygon(std::move(v));
}

// The combinators capture their operands by value, so the result stays valid after the arguments
// are gone.
Sdf unite(Sdf a, Sdf b) {
  return [=](Vec2 p) { return std::min(a(p), b(p)); };
}
Sdf intersect(Sdf a, Sdf b) {
  return [=](Vec2 p) { return std::max(a(p), b(p)); };
}
Sdf subtract(Sdf a, Sdf b) {
  return [=](Vec2 p) { return std::max(a(p), -b(p)); };
}
Sdf grow(Sdf a, float by) {
  return [=](Vec2 p) { return a(p) - by; };
}
Sdf shell(Sdf a, float half_width) {
  return [=](Vec2 p) { return std::fabs(a(p)) - half_width; };
}
Sdf shift(Sdf a, Vec2 by) {
  return [=](Vec2 p) { return a(p - by); };
}

Paint solid(Rgba c) {
  return [=](Vec2) { return c; };
}

Paint linear(Vec2 from, Vec2 to, std::vector<Stop> stops) {
  Vec2 d = to - from;
  float len2 = dot(d, d);
  // Projecting on the unnormalised direction and dividing by its squared length gives 0 at from
  // and 1 at to, so the two points must differ.
  return [=](Vec2 p) { return sample_stops(stops, dot(p - from, d) / len2); };
}

Paint radial(Vec2 c, float r, std::vector<Stop> stops) {
  return [=](Vec2 p) { return sample_stops(stops, length(p - c) / r); };
}

Canvas::Canvas(int width, int height, float density)
    : width_(static_cast<int>(std::lround(width * density))),
      height_(static_cast<int>(std::lround(height * density))),
      density_(density),
      px_(static_cast<size_t>(width_) * height_ * 4, 0.0f) {}

void Canvas::fill(const Sdf& shape, const Paint& paint, FillStyle style) {
  const float k = density_;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // The pixel's centre in units; at density 1 exactly the old sample points, so the
      // pictures of density 1 keep their bytes.
      Vec2 p = density_ == 1 ? Vec2{x + 0.5f, y + 0.5f} : Vec2{(x + 0.5f) / k, (y + 0.5f) / k};
      float d = shape(p);
      // A distance of 0 gives half coverage in both cases. The hard edge goes from full to none
      // within half a pixel each side, hence d * k in pixels; the soft one spreads softness units
      // each side, so a fill with softness 4 reaches 4 units beyond its outline.
      float cov = style.softness > 0 ? 1.0f - smoothstep(-style.softness, style.softness, d)
                                     : clamp01(0.5f - d * k);
      if (cov <= 0) continue;
      if (style.clip) cov *= clamp01(0.5f - (*style.clip)(p) * k);
      if (cov <= 0) continue;
      Rgba c = paint(p);
      float a = clamp01(c.a * cov * style.opacity);
      float* o = &px_[(static_cast<size_t>(y) * width_ + x) * 4];
      // Source-over on premultiplied values: white at a = 0.5 over opaque black leaves 0.5 in each
      // colour and 0.5 + 0.5 = 1 in alpha.
      o[0] = c.r * a + o[0] * (1 - a);
      o[1] = c.g * a + o[1] * (1 - a);
      o[2] = c.b * a + o[2] * (1 - a);
      o[3] = a + o[3] * (1 - a);
    }
  }
}

void Canvas::fill(const Sdf& shape, Rgba color, FillStyle style) {
  fill(shape, solid(color), style);
}

void Canvas::flood(const Paint& paint) {
  fill([](Vec2) { return -1000.0f; }, paint);
}

void Canvas::mask(const Sdf& shape) {
  const float k = density_;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      Vec2 p = density_ == 1 ? Vec2{x + 0.5f, y + 0.5f} : Vec2{(x + 0.5f) / k, (y + 0.5f) / k};
      float cov = clamp01(0.5f - shape(p) * k);
      float* o = &px_[(static_cast<size_t>(y) * width_ + x) * 4];
      // Colour is scaled along with alpha because it is premultiplied; scaling alpha alone would
      // brighten the pixel when to_rgba8 divides it out.
      for (int k = 0; k < 4; ++k) o[k] *= cov;
    }
  }
}

std::vector<uint8_t> Canvas::to_rgba8() const {
  std::vector<uint8_t> out(px_.size());
  for (size_t i = 0; i < px_.size(); i += 4) {
    float a = clamp01(px_[i + 3]);
    uint8_t a8 = static_cast<uint8_t>(std::lround(a * 255));
    if (a8 == 0) continue;  // fully clear pixels stay 0,0,0,0 so they compress well
    for (int k = 0; k < 3; ++k)
      out[i + k] = static_cast<uint8_t>(std::lround(clamp01(px_[i + k] / a) * 255));
    out[i + 3] = a8;
  }
  return out;
}

float Canvas::row_coverage(int y) const {
  int n = 0;
  for (int x = 0; x < width_; ++x)
    if (px_[(static_cast<size_t>(y) * width_ + x) * 4 + 3] > 0.5f) ++n;
  return static_cast<float>(n);
}

std::string write_png(const std::string& path, const Canvas& canvas) {
  std::vector<uint8_t> rgba = canvas.to_rgba8();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "cannot open " + path + " for writing";
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    std::fclose(f);
    png_destroy_write_struct(&png, nullptr);
    return "out of memory writing " + path;
  }
  // rows and rgba are built before setjmp, so a jump back from libpng does not skip the
  // construction or destruction of either.
  std::vector<png_bytep> rows(canvas.height());
  for (int y = 0; y < canvas.height(); ++y)
    rows[y] = &rgba[static_cast<size_t>(y) * canvas.width() * 4];
  // With no error handlers given above, libpng reports a failure by jumping back here, so this
  // must be set before the calls below.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return "libpng failed writing " + path;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, canvas.width(), canvas.height(), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  bool ok = std::fflush(f) == 0;
  // fclose comes first in the expression so that the file is closed even when the flush failed.
  ok = std::fclose(f) == 0 && ok;
  return ok ? std::string() : "write error on " + path;
}

}  // namespace art
