// Icons: one 128x128 glossy badge per game function, in the shared outlined look.
#include <cmath>

#include "sheet.h"

namespace art {
namespace {

// Draws the icons one after another, each on its own canvas with coordinates in a 128-unit square,
// and hands each to the sheet. A block builds a silhouette from distance functions, gives it the
// shared look through glossy, then adds flat details with plain fills. glossy measures the
// silhouette with bounds first, so the shape has to be complete by then. Pieces drawn later cover
// earlier ones, and many blocks rely on this to hide joints.
constexpr int kS = 128;
constexpr float kDeg = 3.14159265f / 180;

// Samples every second unit of the square, so the box can fall slightly short of the shape: a
// circle of radius 46 around 64 gives 18 to 109, not 110. It works in units, so the density of the
// canvas makes no difference. A shape that no sample hits leaves the box inverted, with x0 above
// x1.
Box bounds(const Sdf& s) {
  Box b{1e9f, 1e9f, -1e9f, -1e9f};
  for (int y = 0; y < kS; y += 2)
    for (int x = 0; x < kS; x += 2)
      if (s({x + 0.5f, y + 0.5f}) < 0) {
        b.x0 = std::min(b.x0, x + 0.f);
        b.y0 = std::min(b.y0, y + 0.f);
        b.x1 = std::max(b.x1, x + 1.f);
        b.y1 = std::max(b.y1, y + 1.f);
      }
  return b;
}

void glossy(Canvas& c, const Sdf& s, uint32_t color, float outline = 6) {
  draw_glossy(c, s, Look{.base = hex(color), .outline = outline}, bounds(s));
}

// Turns the corners instead of the sample point. With y downwards a positive angle is clockwise,
// as in arc. The growth of 2 rounds the corners and widens each side, so half {8, 9} ends up 20 by
// 22.
Sdf rotated_box(Vec2 c, Vec2 half, float deg) {
  float cs = std::cos(deg * kDeg), sn = std::sin(deg * kDeg);
  auto at = [&](float x, float y) { return Vec2{c.x + x * cs - y * sn, c.y + x * sn + y * cs}; };
  return grow(
      polygon({at(-half.x, -half.y), at(half.x, -half.y), at(half.x, half.y), at(-half.x, half.y)}),
      2);
}

Sdf slash() {
  return capsule({30, 30}, {98, 98}, 7);
}

void add(Sheet& sheet, const std::string& name, const Canvas& c) {
  sheet.add("icon_" + name, c, {0.5f, 0.5f});
}

Sdf note_shape() {
  Sdf heads = unite(ellipse({42, 92}, 15, 12), ellipse({88, 82}, 15, 12));
  Sdf stems = unite(capsule({54, 92}, {54, 30}, 5), capsule({100, 82}, {100, 22}, 5));
  Sdf beam = polygon({{50, 26}, {104, 14}, {104, 32}, {50, 44}});
  return unite(unite(heads, stems), beam);
}

Sdf speaker_shape() {
  return grow(polygon({{20, 50}, {40, 50}, {64, 28}, {64, 100}, {40, 78}, {20, 78}}), 3);
}

}  // namespace

void draw_icons(Sheet& sheet) {
  // The coin beside every balance: the top bars show it up to twice its pixels on
  // phones at a pixel ratio of 3.
  sheet.add_at_densities("icon_coin", {0.5f, 0.5f}, {2}, [](float density) {
    // The density has to reach the canvas, while the shapes stay in units: at 2 this is 256 pixels
    // wide and the disc is still 46 units in radius.
    Canvas c(kS, kS, density);
    Sdf disc = circle({64, 64}, 46);
    glossy(c, disc, 0xffc62e);
    c.fill(shell(circle({64, 64}, 35), 2.5f), hex(0xd9901a));
    Sdf star = grow(star_shape({64, 66}, 24, 11, 5, 0), 2);
    // The darker copy, 2 units lower, goes first so that it shows only as a shadow under the star.
    c.fill(shift(star, {0, 2}), hex(0xc77d10, 0.8f));
    c.fill(star, hex(0xffe58a));
    return c;
  });
  {  // hint: a light bulb
    Canvas c(kS, kS);
    Sdf glass = unite(circle({64, 50}, 32), polygon({{44, 70}, {84, 70}, {78, 88}, {50, 88}}));
    Sdf base = rounded_box({64, 98}, {16, 12}, 5);
    glossy(c, base, 0x9aa7c0);
    c.fill(capsule({50, 95}, {78, 95}, 1.5f), hex(0x5b6680));
    c.fill(capsule({50, 102}, {78, 102}, 1.5f), hex(0x5b6680));
    // The glass reaches down to 88 and the base starts at 86, so drawing the glass second hides
    // the joint.
    glossy(c, glass, 0xffd93b);
    // From 200 to 340 degrees is the left side of the bulb, from just past the bottom to just
    // before the top.
    c.fill(arc({64, 52}, 12, 3, 200, 340), hex(0xfff7c2));
    add(sheet, "hint", c);
  }
  {  // tube: the extra empty bottle, drawn as a funnel
    Canvas c(kS, kS);
    Sdf cone = grow(polygon({{22, 26}, {106, 26}, {72, 72}, {56, 72}}), 3);
    Sdf spout = rounded_box({64, 90}, {9, 24}, 5);
    // The parts are united before the look is applied, so they are drawn as one silhouette and not
    // as two overlapping pieces.
    glossy(c, unite(cone, spout), 0x36c6f4);
    add(sheet, "tube", c);
  }
  {  // skip: fast forward
    Canvas c(kS, kS);
    Sdf a = grow(polygon({{18, 30}, {60, 64}, {18, 98}}), 4);
    Sdf b = grow(polygon({{58, 30}, {100, 64}, {58, 98}}), 4);
    glossy(c, unite(a, b), 0xff9a1f);
    add(sheet, "skip", c);
  }
  {  // lock
    Canvas c(kS, kS);
    // The half ring ends at x = 64 - 22 and 64 + 22, where the two legs take over with the same
    // half width of 7. The body drawn later covers their lower ends.
    Sdf shackle = unite(arc({64, 50}, 22, 7, -90, 90),
                        unite(capsule({42, 50}, {42, 66}, 7), capsule({86, 50}, {86, 66}, 7)));
    glossy(c, shackle, 0xb8c2d6);
    Sdf body = rounded_box({64, 84}, {36, 28}, 9);
    glossy(c, body, 0xffb82e);
    c.fill(unite(circle({64, 80}, 7), rounded_box({64, 92}, {3.5f, 9}, 3)), hex(0x7a4a06));
    add(sheet, "lock", c);
  }
  {  // settings: a gear
    Canvas c(kS, kS);
    Sdf gear = circle({64, 64}, 34);
    for (int i = 0; i < 8; ++i) {
      float a = i * 45.0f;
      // Tooth centres lie 38 from the middle. Each tooth reaches 11 units inwards, to 27, well
      // inside the disc of radius 34, so no gap opens between them.
      Vec2 at{64 + 38 * std::sin(a * kDeg), 64 - 38 * std::cos(a * kDeg)};
      gear = unite(gear, rotated_box(at, {8, 9}, a));
    }
    gear = subtract(gear, circle({64, 64}, 13));
    glossy(c, gear, 0x8c9bb8);
    add(sheet, "settings", c);
  }
  for (bool on : {true, false}) {  // music
    Canvas c(kS, kS);
    glossy(c, note_shape(), on ? 0xa95cff : 0x9a93ad);
    // The slash goes over the finished note, so it must come second.
    if (!on) glossy(c, slash(), 0xff4d5e, 4);
    add(sheet, on ? "music_on" : "music_off", c);
  }
  for (bool on : {true, false}) {  // sound
    Canvas c(kS, kS);
    Rgba col = hex(on ? 0x3fa9ff : 0x9a9fb2);
    if (on) {
      // Both sweeps are centred on 90 degrees, which is to the right, away from the speaker.
      Sdf waves = unite(arc({60, 64}, 22, 5, 40, 140), arc({60, 64}, 40, 5, 35, 145));
      // This call and the speaker's below pass a fixed box instead of having bounds measure the
      // shape.
      draw_glossy(c, waves, Look{.base = col, .outline = 5}, {70, 20, 110, 108});
    } else {
      Sdf cross = unite(capsule({80, 48}, {108, 80}, 6), capsule({108, 48}, {80, 80}, 6));
      glossy(c, cross, 0xff4d5e, 4);
    }
    draw_glossy(c, speaker_shape(), Look{.base = col}, {16, 24, 68, 104});
    add(sheet, on ? "sound_on" : "sound_off", c);
  }
  {  // vibration: a phone with shake marks
    Canvas c(kS, kS);
    // side mirrors the marks: x is 24 or 104, and the zigzag steps 8 units away from the phone, to
    // 16 or 112.
    for (int side : {-1, 1}) {
      float x = 64 + side * 40;
      Sdf zig = unite(capsule({x, 40}, {x + side * 8, 52}, 3.5f),
                      unite(capsule({x + side * 8, 52}, {x, 64}, 3.5f),
                            unite(capsule({x, 64}, {x + side * 8, 76}, 3.5f),
                                  capsule({x + side * 8, 76}, {x, 88}, 3.5f))));
      glossy(c, zig, 0xff6fae, 4);
    }
    glossy(c, rounded_box({64, 64}, {24, 40}, 9), 0x4f6bff);
    c.fill(rounded_box({64, 60}, {16, 28}, 4), hex(0xcfe3ff));
    c.fill(circle({64, 96}, 3.5f), hex(0xcfe3ff));
    add(sheet, "vibration", c);
  }
  {  // back: arrow to the left
    Canvas c(kS, kS);
    Sdf head = grow(polygon({{18, 64}, {58, 26}, {58, 102}}), 4);
    Sdf shaft = rounded_box({78, 64}, {30, 14}, 7);
    glossy(c, unite(head, shaft), 0x3fa9ff);
    add(sheet, "back", c);
  }
  {  // home
    Canvas c(kS, kS);
    Sdf roof = grow(polygon({{64, 18}, {112, 60}, {16, 60}}), 3);
    Sdf house = unite(roof, rounded_box({64, 80}, {34, 30}, 5));
    // The doorway runs from 80 to 112 while the wall ends at 110, so the cut goes through the
    // bottom edge and leaves the door open at the ground.
    house = subtract(house, rounded_box({64, 96}, {11, 16}, 4));
    glossy(c, house, 0xff7a45);
    add(sheet, "home", c);
  }
  {  // retry: circular arrow
    Canvas c(kS, kS);
    // Must match the 40 degrees at which the ring below starts, since the arrow head is placed
    // from it.
    float a0 = 40 * kDeg;
    Vec2 centre{64, 66};
    Vec2 start{centre.x + 34 * std::sin(a0), centre.y - 34 * std::cos(a0)};
    Vec2 back{-std::cos(a0), -std::sin(a0)};  // against the clockwise sweep
    Vec2 out{std::sin(a0), -std::cos(a0)};
    Sdf ring = arc(centre, 34, 9, 40, 330);
    // The tip lies 22 units along the tangent, in the gap the ring leaves between 330 and 40
    // degrees. The base is 20 units to either side of the ring's centre line, against the ring's
    // 9, so the head stands out from the stroke.
    Sdf head = grow(polygon({start + back * 22, start + out * 20, start - out * 20}), 2);
    glossy(c, unite(ring, head), 0x35c46a);
    add(sheet, "retry", c);
  }
  {  // pause
    Canvas c(kS, kS);
    glossy(c, unite(rounded_box({44, 64}, {13, 40}, 6), rounded_box({84, 64}, {13, 40}, 6)),
           0x3fa9ff);
    add(sheet, "pause", c);
  }
  {  // play
    Canvas c(kS, kS);
    glossy(c, grow(polygon({{36, 24}, {104, 64}, {36, 104}}), 7), 0x35c46a);
    add(sheet, "play", c);
  }
  {  // shop: a shopping bag
    Canvas c(kS, kS);
    glossy(c, arc({64, 46}, 20, 5, -90, 90), 0xc65a12, 4);
    glossy(c, unite(capsule({44, 46}, {44, 52}, 5), capsule({84, 46}, {84, 52}, 5)), 0xc65a12, 4);
    Sdf bag = grow(polygon({{28, 50}, {100, 50}, {106, 106}, {22, 106}}), 4);
    // The bag's top edge is at 46 after growing, so it covers the lower ends of the handle drawn
    // before it.
    glossy(c, bag, 0xff8f3a);
    c.fill(grow(star_shape({64, 80}, 14, 6, 5, 0), 1.5f), hex(0xffe58a));
    add(sheet, "shop", c);
  }
  {  // quest: a clipboard with ticks
    Canvas c(kS, kS);
    glossy(c, rounded_box({64, 68}, {38, 46}, 8), 0xc98a4b);
    c.fill(rounded_box({64, 72}, {28, 36}, 4), hex(0xfffaf0));
    // The clip spans 16 to 32 and the board starts at 22, so it straddles the top edge.
    glossy(c, rounded_box({64, 24}, {16, 8}, 4), 0x8c9bb8, 3);
    for (int i = 0; i < 3; ++i) {
      // Rows fall at 56, 76 and 96, inside the paper, which spans 36 to 108.
      float y = 56 + i * 20.0f;
      c.fill(unite(capsule({44, y}, {48, y + 5}, 2.5f), capsule({48, y + 5}, {56, y - 5}, 2.5f)),
             hex(0x35c46a));
      c.fill(capsule({64, y}, {84, y}, 2.5f), hex(0xb7a38c));
    }
    add(sheet, "quest", c);
  }
  {  // achievement: a trophy
    Canvas c(kS, kS);
    // 180 to 360 degrees is the left half of a ring and 0 to 180 the right half. Their inner ends
    // are hidden by the cup, which is drawn afterwards.
    Sdf handles = unite(arc({34, 44}, 14, 5, 180, 360), arc({94, 44}, 14, 5, 0, 180));
    glossy(c, handles, 0xffb21e, 4);
    // The box cuts the ellipse flat at y = 16 for the rim and at 76 below, where the stem,
    // starting at 70, already overlaps it.
    Sdf cup = intersect(ellipse({64, 34}, 34, 48), rounded_box({64, 46}, {36, 30}, 2));
    Sdf stem = unite(polygon({{58, 70}, {70, 70}, {74, 92}, {54, 92}}),
                     rounded_box({64, 100}, {26, 8}, 4));
    glossy(c, unite(cup, stem), 0xffc62e);
    c.fill(grow(star_shape({64, 44}, 14, 6, 5, 0), 1.5f), hex(0xfff1b0));
    add(sheet, "achievement", c);
  }
  {  // daily gift: a wrapped box
    Canvas c(kS, kS);
    Sdf bow = unite(grow(polygon({{64, 32}, {34, 14}, {30, 36}}), 4),
                    grow(polygon({{64, 32}, {94, 14}, {98, 36}}), 4));
    glossy(c, bow, 0xff4d7d, 4);
    glossy(c, rounded_box({64, 80}, {36, 30}, 6), 0x4fb8ff);
    // The lid spans 34 to 58 and covers the top of the box, which starts at 50. The ribbon strips
    // follow as flat fills over both.
    glossy(c, rounded_box({64, 46}, {44, 12}, 6), 0x3aa0f0);
    c.fill(rounded_box({64, 78}, {8, 32}, 2), hex(0xff4d7d));
    c.fill(rounded_box({64, 46}, {8, 12}, 2), hex(0xff6f96));
    add(sheet, "daily_gift", c);
  }
  {  // spin wheel: a small coloured wheel
    Canvas c(kS, kS);
    Sdf disc = circle({64, 66}, 46);
    glossy(c, disc, 0xffc62e);
    const uint32_t cols[] = {0xff4d5e, 0x3fa9ff, 0x35c46a, 0xffb21e, 0xa95cff, 0xff7a45};
    for (int i = 0; i < 6; ++i) {
      Sdf piece =
          intersect(circle({64, 66}, 38), arc({64, 66}, 19, 19.5f, i * 60.0f, i * 60.0f + 60));
      piece = intersect(piece, [=](Vec2 p) {
        float ang = std::atan2(p.x - 64, -(p.y - 66)) / kDeg;
        // Brings the left half into 180 to 360: an angle of -30 becomes 330 and falls in the last
        // sector, 300 to 360.
        if (ang < 0) ang += 360;
        float lo = i * 60.0f, hi = lo + 60;
        // This is a plain inside or outside answer, not a distance, so coverage along the spokes
        // is full or none and neighbouring colours meet without a blended seam.
        return (ang >= lo && ang <= hi) ? -1.0f : 1.0f;
      });
      c.fill(piece, hex(cols[i]));
    }
    c.fill(circle({64, 66}, 9), hex(0xfff1b0));
    c.fill(grow(polygon({{54, 10}, {74, 10}, {64, 28}}), 2), hex(0xff4d5e));
    add(sheet, "spin_wheel", c);
  }
  {  // star
    Canvas c(kS, kS);
    glossy(c, grow(star_shape({64, 68}, 52, 24, 5, 0), 5), 0xffc62e);
    add(sheet, "star", c);
  }
  {  // profile: a person's bust
    Canvas c(kS, kS);
    // The half-plane cuts the bust flat at y = 106; the ellipse alone would run on to 152, past
    // the bottom of the canvas.
    Sdf body = intersect(ellipse({64, 112}, 42, 40), [](Vec2 p) { return p.y - 106; });
    glossy(c, unite(circle({64, 46}, 24), body), 0x4fb8ff);
    add(sheet, "profile", c);
  }
  {  // close
    Canvas c(kS, kS);
    glossy(c, unite(capsule({36, 36}, {92, 92}, 12), capsule({92, 36}, {36, 92}, 12)), 0xff4d5e);
    add(sheet, "close", c);
  }
  {  // check
    Canvas c(kS, kS);
    // Both strokes share the end point {54, 92} and the same radius, so their round caps form the
    // corner.
    glossy(c, unite(capsule({28, 66}, {54, 92}, 12), capsule({54, 92}, {100, 36}, 12)), 0x35c46a);
    add(sheet, "check", c);
  }
}

}  // namespace art
