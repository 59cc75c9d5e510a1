// The "Decant" logo: rounded stroke letters, each in one of the game's liquid colours.
#include "sheet.h"

namespace art {

void draw_logo(Sheet& sheet) {
  constexpr float r = 15;  // half the stroke width
  struct Letter {
    Sdf shape;
    uint32_t color;
  };
  const float base = 210, xh = 122;  // baseline and x-height line
  std::vector<Letter> letters;
  // D
  letters.push_back(
      {unite(unite(capsule({58, 64}, {58, base - 4}, r), capsule({58, 64}, {90, 64}, r)),
             unite(capsule({58, base - 4}, {90, base - 4}, r), arc({90, 135}, 71, r, 0, 180))),
       0xff4d5e});
  // e
  float ex = 240, ey = base - 46;
  letters.push_back(
      {unite(capsule({ex - 36, ey}, {ex + 36, ey}, r * 0.85f), arc({ex, ey}, 38, r, 135, 450)),
       0xffb21e});
  // c
  float cx = 352;
  letters.push_back({arc({cx, ey}, 38, r, 125, 415), 0x3ccb5a});
  // a
  float ax = 462;
  letters.push_back(
      {unite(shell(circle({ax, ey}, 36), r), capsule({ax + 36, xh}, {ax + 36, base - 4}, r)),
       0x3a9bff});
  // n
  float nx = 548;
  letters.push_back(
      {unite(unite(capsule({nx, xh}, {nx, base - 4}, r), arc({nx + 34, ey}, 34, r, 270, 450)),
             capsule({nx + 68, ey}, {nx + 68, base - 4}, r)),
       0xa95cff});
  // t
  float tx = 664;
  letters.push_back({unite(unite(capsule({tx, 78}, {tx, base - 34}, r),
                                 arc({tx + 26, base - 34}, 26, r, 180, 270)),
                           capsule({tx - 24, xh}, {tx + 28, xh}, r * 0.9f)),
                     0xff5fae});

  // The main menu shows the logo up to one and a half times its pixels on phones.
  sheet.add_at_densities("logo", {0.5f, 0.5f}, {1.5f}, [&](float density) {
  Canvas c(740, 260, density);
  Sdf all = letters[0].shape;
  for (size_t i = 1; i < letters.size(); ++i) all = unite(all, letters[i].shape);
  // One shared outline and shadow bind the letters into a single word.
  c.fill(shift(grow(all, 11), {0, 9}), Rgba{0.08f, 0.03f, 0.2f, 0.45f}, {.softness = 6});
  c.fill(grow(all, 11), hex(0x2a1660));
  c.fill(grow(all, 5), hex(0xffffff));
  for (const Letter& l : letters) {
    Rgba col = hex(l.color);
    c.fill(l.shape, linear({0, 50}, {0, 226},
                           {{0, lighten(col, 0.35f)}, {0.55f, col}, {1, darken(col, 0.2f)}}));
  }
  Sdf upper = [](Vec2 p) { return p.y - 150; };
  c.fill(intersect(grow(all, -6), upper), Rgba{1, 1, 1, 0.28f});
  // A drop falling from the t, the game's liquid.
  Sdf drop = unite(circle({712, 84}, 13), polygon({{700, 80}, {724, 80}, {712, 52}}));
  c.fill(grow(drop, 5), hex(0x2a1660));
  c.fill(drop, linear({0, 50}, {0, 100}, {{0, hex(0x9ff0ff)}, {1, hex(0x2fa8e0)}}));
  c.fill(circle({707, 86}, 4), Rgba{1, 1, 1, 0.8f});
  return c;
  });
}

}  // namespace art
