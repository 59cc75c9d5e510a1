// The spin wheel (a disc of ten pieces, its pointer, centre cap and the turning shine
// behind it) and the confetti pieces of the celebrations.
#include <cmath>

#include "sheet.h"

namespace art {
namespace {

// Draws the spin wheel's parts and the confetti, each on its own canvas, and adds them to the
// sheet. Angles are in degrees clockwise from the top, and kDeg turns them into radians. The disc
// cuts its circular face into pieces with sector, which measures points through clockwise_angle.
// The separators, rim lights and shine rays place their points with (sin, -cos), which follows the
// same convention because y grows downwards.
constexpr float kDeg = 3.14159265f / 180;
constexpr int kPieces = 10;

// Passing x first and the negated y second to atan2 puts zero at the top and turns clockwise: a
// point straight to the right gives 90. Negative results, from the left half, are moved up by a
// full turn.
float clockwise_angle(Vec2 p, Vec2 c) {
  float a = std::atan2(p.x - c.x, -(p.y - c.y)) / kDeg;
  return a < 0 ? a + 360 : a;
}

// Inside where the angle (clockwise from up) lies within [from, to), any winding.
Sdf sector(Vec2 c, float from, float to) {
  // The bounds are captured by value because the returned function outlives this call.
  return [=](Vec2 p) {
    float a = clockwise_angle(p, c);
    // Adding 720 keeps fmod's argument positive for slightly negative bounds. The first piece runs
    // from -18 to 18, so lo is 342 and span 36; a point at 10 degrees gets rel 28, which is
    // inside, 8 degrees from the nearer edge.
    float lo = std::fmod(from + 720, 360.0f);
    float span = to - from;
    float rel = std::fmod(a - lo + 720, 360.0f);
    // Distance to the nearer bounding ray, signed, so the pieces' edges are anti-aliased.
    float r = length(p - c);
    // Angles become arc lengths at the point's radius, so the distances are in pixels like those
    // of the other shapes.
    float d0 = rel * kDeg * r;
    float d1 = (span - rel) * kDeg * r;
    // Outside the sector, the first term is the way onwards round the circle to the starting ray
    // and the second the way back to the ending ray.
    return rel < span ? -std::min(d0, d1) : std::min(std::fabs(d0 - 360 * kDeg * r), std::fabs(d1));
  };
}

void disc(Sheet& sheet) {
  const int size = 512;
  Vec2 c{256, 256};
  Canvas cv(size, size);
  // Deep enough for the white prize captions at 4.5:1 or more.
  const uint32_t colors[kPieces] = {0xb8202f, 0x9a5a00, 0x17732f, 0x1d62c4, 0x6b34c0,
                                    0xa8400f, 0x0f6f69, 0xa8245f, 0x4437c0, 0x7d6200};
  cv.fill(shift(circle(c, 248), {0, 6}), Rgba{0.05f, 0.02f, 0.12f, 0.35f}, {.softness = 6});
  cv.fill(circle(c, 250), hex(0x7a3d06));
  cv.fill(circle(c, 246), linear({0, 10}, {0, 502},
                                 {{0, hex(0xffe27a)}, {0.5f, hex(0xffb21e)}, {1, hex(0xd9820f)}}));
  Sdf face = circle(c, 214);
  cv.fill(grow(face, 4), hex(0x7a3d06));
  for (int i = 0; i < kPieces; ++i) {
    float mid = i * 36.0f;  // piece i is centred at i*36 degrees clockwise from the top
    Sdf piece = intersect(face, sector(c, mid - 18, mid + 18));
    Rgba col = hex(colors[i]);
    cv.fill(piece,
            radial(c, 214, {{0, lighten(col, 0.12f)}, {0.5f, col}, {1, darken(col, 0.15f)}}));
  }
  for (int i = 0; i < kPieces; ++i) {  // separators and rim lights
    float a = (i * 36.0f + 18) * kDeg;
    Vec2 dir{std::sin(a), -std::cos(a)};
    cv.fill(capsule(c + dir * 30, c + dir * 212, 2.5f), Rgba{1, 1, 1, 0.85f});
  }
  for (int i = 0; i < 20; ++i) {
    float a = i * 18.0f * kDeg;
    Vec2 at = c + Vec2{std::sin(a), -std::cos(a)} * 231;
    bool lit = i % 2 == 0;
    cv.fill(circle(at, 12), Rgba{1, 1, 0.8f, lit ? 0.5f : 0.25f}, {.softness = 6});
    cv.fill(circle(at, 7), lit ? hex(0xfffbe6) : hex(0xffe9a0));
  }
  // A soft sheen over the upper half of the face.
  cv.fill(intersect(face, ellipse({256, 120}, 220, 150)), Rgba{1, 1, 1, 0.05f});
  sheet.add("wheel_disc", cv, {0.5f, 0.5f}, std::nullopt,
            {{"pieces", kPieces},
             {"first_piece_centre_deg", 0},
             {"order", "clockwise from the top"},
             {"face_radius", 214}});
}

void pointer_cap_shine(Sheet& sheet) {
  {
    Canvas c(96, 128);
    Sdf drop = unite(circle({48, 40}, 30), polygon({{20, 52}, {76, 52}, {48, 118}}));
    draw_glossy(c, drop, Look{.base = hex(0xff4d5e), .outline = 6}, {18, 10, 78, 118});
    c.fill(circle({48, 40}, 11), hex(0xfff1b0));
    sheet.add("wheel_pointer", c, {0.5f, 6.0f / 128}, std::nullopt,
              {{"note", "the pivot is the tip, which points down at the wheel"}});
  }
  // The hub stands up to 1.3 times its pixels on phones.
  sheet.add_at_densities("wheel_center", {0.5f, 0.5f}, {1.5f}, [](float density) {
    Canvas c(128, 128, density);
    draw_glossy(c, circle({64, 64}, 44), Look{.base = hex(0xffc62e), .outline = 6},
                {20, 20, 108, 108});
    c.fill(grow(star_shape({64, 66}, 24, 11, 5, 0), 2), hex(0xfff1b0));
    return c;
  });
  {
    Canvas c(512, 512);
    Vec2 ctr{256, 256};
    for (int i = 0; i < 12; ++i) {
      float a = i * 30 * kDeg;
      float w = 11 * kDeg;
      Vec2 p1 = ctr + Vec2{std::sin(a - w), -std::cos(a - w)} * 250;
      Vec2 p2 = ctr + Vec2{std::sin(a + w), -std::cos(a + w)} * 250;
      c.fill(polygon({ctr, p1, p2}),
             radial(ctr, 244,
                    {{0, Rgba{1, 1, 0.85f, 0.8f}},
                     {0.5f, Rgba{1, 1, 0.85f, 0.4f}},
                     {1, Rgba{1, 1, 0.85f, 0}}}),
             {.softness = 3});
    }
    c.fill(circle(ctr, 244),
           radial(ctr, 244, {{0, Rgba{1, 1, 0.9f, 0.35f}}, {1, Rgba{1, 1, 0.9f, 0}}}));
    sheet.add("wheel_shine", c, {0.5f, 0.5f});
  }
}

void confetti(Sheet& sheet) {
  const uint32_t colors[] = {0xff4d5e, 0xffc62e, 0x3ccb5a, 0x3a9bff,
                             0xa95cff, 0xff5fae, 0x2fd0c4, 0xff7a45};
  for (int i = 0; i < 8; ++i) {
    Canvas c(40, 40);
    Vec2 m{20, 20};
    Sdf s;
    // Six shapes serve eight pieces, so pieces 6 and 7 repeat the first two shapes in other
    // colours.
    switch (i % 6) {
      case 0:
        s = rounded_box(m, {7, 14}, 2);
        break;
      case 1:
        s = circle(m, 10);
        break;
      case 2:
        s = grow(polygon({{20, 6}, {33, 30}, {7, 30}}), 1.5f);
        break;
      case 3:
        s = grow(star_shape(m, 15, 7, 5, 0), 1);
        break;
      case 4:
        // The two half rings touch at x 21, which is both 14 + 7 and 28 - 7.
        s = unite(arc({14, 20}, 7, 3, 0, 180), arc({28, 20}, 7, 3, 180, 360));
        break;
      default:
        s = grow(polygon({{20, 4}, {32, 20}, {20, 36}, {8, 20}}), 1);
        break;
    }
    Rgba col = hex(colors[i]);
    c.fill(s, linear({0, 4}, {0, 36}, {{0, lighten(col, 0.3f)}, {1, darken(col, 0.1f)}}));
    sheet.add("confetti_" + std::to_string(i), c, {0.5f, 0.5f});
  }
}

}  // namespace

void draw_wheel(Sheet& sheet) {
  disc(sheet);
  pointer_cap_shine(sheet);
  confetti(sheet);
}

}  // namespace art
