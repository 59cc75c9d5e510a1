// Bottle skins: for each skin the glass picture, the liquid mask (the inner shape the
// renderer clips liquid to) and the cap shown when the bottle is filled.
#include <algorithm>
#include <cmath>

#include "sheet.h"

namespace art {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 512;
constexpr float kCx = kWidth / 2.0f;
// A board on a phone shows its bottles up to 1.8 times their base pixels (at a pixel
// ratio of 3): each picture is also drawn at twice the density, which the drawers pick
// where the base one would be magnified, so no bottle is drawn enlarged more than 1.25.
const std::vector<float> kDensities = {1.5f};

// Right half of a bottle outline as (half width, y) points from the mouth down to the axis.
class Profile {
 public:
  Profile& to(float w, float y) {
    pts_.push_back({w, y});
    return *this;
  }
  Profile& curve(float cw, float cy, float w, float y) {
    Vec2 a = pts_.back();
    for (int i = 1; i <= 16; ++i) {
      float t = i / 16.0f;
      float u = 1 - t;
      pts_.push_back(
          {u * u * a.x + 2 * u * t * cw + t * t * w, u * u * a.y + 2 * u * t * cy + t * t * y});
    }
    return *this;
  }
  // A quarter circle from the current point (w, y) down to the axis at y + r.
  Profile& round_bottom() {
    Vec2 a = pts_.back();
    float r = a.x;
    for (int i = 1; i <= 24; ++i) {
      float ang = i / 24.0f * 1.5707963f;
      pts_.push_back({r * std::cos(ang), a.y + r * std::sin(ang)});
    }
    return *this;
  }
  // A flat bottom at the current point's y, its corner rounded by r.
  Profile& flat_bottom(float r) {
    Vec2 a = pts_.back();
    curve(a.x, a.y + r, a.x - r, a.y + r);
    return to(0, a.y + r);
  }
  std::vector<Vec2> outline() const {
    std::vector<Vec2> v;
    for (const Vec2& p : pts_) v.push_back({kCx + p.x, p.y});
    for (auto it = pts_.rbegin(); it != pts_.rend(); ++it) v.push_back({kCx - it->x, it->y});
    return v;
  }
  Vec2 top() const { return pts_.front(); }

 private:
  std::vector<Vec2> pts_;
};

enum class CapStyle { Cork, Stopper, Crown, Screw, Snap, Wax, Lid, Bung, Dome, Nozzle, Jewel };

// Marks moulded into or printed on the glass, drawn over the liquid like real ones.
enum class Decor { None, Graduations, Hoops, Ribs, Facets };

struct Skin {
  Profile profile;
  float glass;     // wall thickness in pixels
  float full_top;  // y of the liquid surface with four layers
  Rgba tint;       // colour of the glass
  CapStyle cap;
  Rgba cap_color;
  Decor decor = Decor::None;
};

// Sides that ripple in and out: `ribs` bulges of `depth` pixels around half width `w`
// between y0 and y1, sampled finely enough for the outline to stay smooth.
Profile& ribbed(Profile& p, float w, float depth, int ribs, float y0, float y1) {
  const int steps = ribs * 12;
  for (int i = 1; i <= steps; ++i) {
    const float t = static_cast<float>(i) / steps;
    const float bump = std::sin(t * ribs * 3.14159265f);
    p.to(w + depth * bump * bump, y0 + (y1 - y0) * t);
  }
  return p;
}

std::vector<Skin> skins() {
  std::vector<Skin> s;
  // 0: the classic test tube with a rolled rim.
  s.push_back({Profile().to(54, 14).to(54, 26).curve(54, 32, 46, 34).to(46, 440).round_bottom(), 6,
               120, hex(0xd8f4ff), CapStyle::Cork, hex(0xc99a62)});
  // 1: a round-shouldered flask.
  s.push_back({Profile()
                   .to(34, 14)
                   .to(34, 30)
                   .to(28, 34)
                   .to(28, 92)
                   .curve(60, 104, 60, 168)
                   .to(60, 462)
                   .flat_bottom(26),
               6, 176, hex(0xcfe6ff), CapStyle::Stopper, hex(0xf0525a)});
  // 2: a potion bottle swelling towards its rounded base.
  s.push_back({Profile()
                   .to(32, 14)
                   .to(32, 28)
                   .to(24, 32)
                   .to(24, 96)
                   .curve(30, 150, 52, 200)
                   .curve(66, 250, 64, 400)
                   .curve(62, 470, 28, 494)
                   .to(0, 500),
               6, 214, hex(0xf6d8ff), CapStyle::Crown, hex(0xffc531)});
  // 3: a faceted bottle with chamfered shoulders and base.
  s.push_back(
      {Profile().to(32, 14).to(32, 40).to(26, 44).to(26, 82).to(58, 130).to(58, 446).to(38, 494).to(
           0, 494),
       7, 146, hex(0xd4ffe8), CapStyle::Screw, hex(0x34c07a)});
  // 4: a waisted bottle, curvy like a soda bottle.
  s.push_back({Profile()
                   .to(32, 14)
                   .to(32, 30)
                   .to(27, 34)
                   .to(27, 70)
                   .curve(58, 96, 58, 150)
                   .curve(58, 214, 50, 262)
                   .curve(42, 306, 56, 352)
                   .to(58, 444)
                   .round_bottom(),
               6, 160, hex(0xfff0c8), CapStyle::Snap, hex(0xff8a2a)});
  // 5: a long-necked bottle with sloping shoulders.
  s.push_back({Profile()
                   .to(26, 14)
                   .to(26, 32)
                   .to(21, 36)
                   .to(21, 120)
                   .curve(24, 168, 58, 210)
                   .to(60, 226)
                   .to(60, 470)
                   .flat_bottom(20),
               6, 232, hex(0xe4dcff), CapStyle::Wax, hex(0x8e5bff)});
  // 6: a square jar of thick glass with a wide threaded mouth.
  s.push_back({Profile()
                   .to(44, 14)
                   .to(44, 52)
                   .curve(44, 62, 54, 66)
                   .curve(66, 70, 66, 96)
                   .to(66, 470)
                   .flat_bottom(22),
               10, 118, hex(0xf2f6ff), CapStyle::Lid, hex(0x3a8dff)});
  // 7: a conical laboratory flask with straight sloping sides and printed graduations.
  s.push_back({Profile()
                   .to(24, 14)
                   .to(24, 28)
                   .to(19, 32)
                   .to(19, 118)
                   .curve(19, 128, 24, 138)
                   .to(66, 446)
                   .flat_bottom(26),
               6, 150, hex(0xe0ffd8), CapStyle::Bung, hex(0x6f7f9c), Decor::Graduations});
  // 8: a stout barrel bulging in the middle, bound by two hoops.
  s.push_back({Profile()
                   .to(30, 14)
                   .to(30, 30)
                   .to(25, 34)
                   .to(25, 58)
                   .curve(60, 62, 60, 110)
                   .curve(72, 270, 58, 446)
                   .flat_bottom(18),
               8, 130, hex(0xffe2c4), CapStyle::Dome, hex(0xd07a4a), Decor::Hoops});
  // 9: a ribbed bottle whose sides ripple, with a sports nozzle.
  {
    Profile p;
    p.to(27, 14).to(27, 30).to(22, 34).to(22, 62).curve(50, 66, 50, 112);
    ribbed(p, 50, 6, 6, 112, 440);
    s.push_back(
        {p.round_bottom(), 6, 136, hex(0xffd6e4), CapStyle::Nozzle, hex(0x1fb5c8), Decor::Ribs});
  }
  // 10: a cut-glass gem flaring to sharp shoulders and tapering to a small foot.
  s.push_back({Profile()
                   .to(26, 14)
                   .to(26, 30)
                   .to(21, 34)
                   .to(21, 84)
                   .to(66, 196)
                   .to(66, 232)
                   .to(34, 470)
                   .flat_bottom(10),
               7, 200, hex(0xc8f6ff), CapStyle::Jewel, hex(0xe0306a), Decor::Facets});
  return s;
}

nlohmann::ordered_json point(Vec2 px) {
  // From canvas pixels (y down, origin top-left) to pixels from the centre pivot, y up.
  return {std::lround(px.x - kCx), std::lround(kHeight / 2.0f - px.y)};
}

void draw_decor(Canvas& c, const Sdf& outer, const Sdf& inner, const Skin& s) {
  const Rgba white{1, 1, 1, 1};
  switch (s.decor) {
    case Decor::None:
      break;
    case Decor::Graduations:
      // Printed scale marks up the right of the body, every other one longer.
      for (int i = 0; i < 7; ++i) {
        const float y = 230.0f + 32.0f * i;
        const float len = i % 2 == 0 ? 20.0f : 11.0f;
        c.fill(capsule({kCx + 10, y}, {kCx + 10 + len, y}, 1.3f), with_alpha(white, 0.7f),
               {.clip = &inner});
      }
      break;
    case Decor::Hoops:
      // Two metal bands hugging the staves where layers meet, with a lit upper edge.
      for (float y : {132.0f, 354.0f}) {
        const Sdf band = intersect(grow(outer, 1.5f), rounded_box({kCx, y}, {80, 6}, 2));
        c.fill(band, with_alpha(darken(s.cap_color, 0.25f), 0.9f));
        c.fill(intersect(band, rounded_box({kCx, y - 4}, {80, 1.2f}, 1)),
               with_alpha(lighten(s.cap_color, 0.5f), 0.9f));
      }
      break;
    case Decor::Ribs: {
      // Each bulge catches the light; each groove is a faint dark seam.
      const float y0 = 112, y1 = 440;
      for (int k = 0; k < 6; ++k) {
        const float crest = y0 + (y1 - y0) * (k + 0.5f) / 6;
        const float groove = y0 + (y1 - y0) * (k + 1.0f) / 6;
        c.fill(ellipse({kCx - 14, crest}, 30, 5), with_alpha(white, 0.22f),
               {.softness = 4, .clip = &inner});
        if (k < 5)
          c.fill(capsule({kCx - 44, groove}, {kCx + 44, groove}, 1.0f), hex(0x1c2a48, 0.22f),
                 {.softness = 1, .clip = &outer});
      }
      break;
    }
    case Decor::Facets:
      // Cut lines: a girdle across the shoulders and edges running down to the foot.
      c.fill(capsule({kCx - 62, 214}, {kCx + 62, 214}, 1.0f), with_alpha(white, 0.45f),
             {.clip = &inner});
      for (float side : {-1.0f, 1.0f}) {
        c.fill(capsule({kCx + side * 58, 232}, {kCx + side * 14, 462}, 1.0f),
               with_alpha(white, 0.4f), {.clip = &inner});
        c.fill(capsule({kCx + side * 30, 214}, {kCx + side * 4, 462}, 0.8f),
               with_alpha(white, 0.25f), {.clip = &inner});
        c.fill(capsule({kCx + side * 18, 88}, {kCx + side * 58, 196}, 0.9f),
               with_alpha(white, 0.35f), {.clip = &inner});
      }
      break;
  }
}

void draw_glass(Canvas& c, const Sdf& outer, const Sdf& inner, const Skin& s) {
  Vec2 top = s.profile.top();
  // Faint body tint, darker toward the edges so the glass reads as round.
  c.fill(outer, linear({kCx - 70, 0}, {kCx + 70, 0},
                       {{0, with_alpha(s.tint, 0.30f)},
                        {0.25f, with_alpha(s.tint, 0.10f)},
                        {0.7f, with_alpha(s.tint, 0.06f)},
                        {1, with_alpha(s.tint, 0.26f)}}));
  // The walls: a bright band between the outer and inner outline.
  Sdf wall = subtract(outer, inner);
  c.fill(wall, with_alpha(lighten(s.tint, 0.4f), 0.62f));
  // Soft inner glow along the walls.
  c.fill(shell(inner, 1.0f), with_alpha(lighten(s.tint, 0.6f), 0.35f), {.softness = 4});
  // A thin dark contour keeps the bottle visible on light backgrounds.
  c.fill(shell(outer, 1.2f), hex(0x1c2a48, 0.55f));
  // Highlights: a long streak on the left, a shorter one on the right, a glint at the base.
  float body_top = s.full_top - 10;
  Sdf streak = capsule({kCx - 32, body_top + 20}, {kCx - 32, kHeight - 70.0f}, 6);
  c.fill(streak, Rgba{1, 1, 1, 0.55f}, {.softness = 2.5f, .clip = &inner});
  Sdf streak2 = capsule({kCx - 20, body_top + 40}, {kCx - 20, body_top + 120}, 2.5f);
  c.fill(streak2, Rgba{1, 1, 1, 0.45f}, {.softness = 1.5f, .clip = &inner});
  Sdf right = capsule({kCx + 38, body_top + 60}, {kCx + 38, body_top + 200}, 3.5f);
  c.fill(right, Rgba{1, 1, 1, 0.28f}, {.softness = 2.5f, .clip = &inner});
  Sdf neck_glint = capsule({kCx - top.x + 10, top.y + 24}, {kCx - top.x + 10, top.y + 60}, 3);
  c.fill(neck_glint, Rgba{1, 1, 1, 0.5f}, {.softness = 1.5f, .clip = &outer});
  // The mouth's rim seen slightly from above.
  Sdf rim = ellipse({kCx, top.y + 2}, top.x - 1, 5);
  c.fill(shell(rim, 1.6f), with_alpha(lighten(s.tint, 0.5f), 0.9f));
  c.fill(shell(rim, 0.6f), hex(0x1c2a48, 0.35f));
  draw_decor(c, outer, inner, s);
}

// The cap's picture at `density`; its size in units is the same at every density.
Canvas draw_cap(const Skin& s, float density) {
  float mouth = s.profile.top().x;
  int w = static_cast<int>(mouth * 2 + 28);
  int h = 72;
  Canvas c(w, h, density);
  float cx = w / 2.0f;
  Rgba col = s.cap_color;
  Look look{.base = col,
            .outline = 3,
            .shadow_blur = 3,
            .shadow_offset = {0, 2},
            .shadow_alpha = 0.3f,
            .gloss = 0.35f};
  float bottom = h - 4.0f;
  switch (s.cap) {
    case CapStyle::Cork: {
      Sdf body = rounded_box({cx, bottom - 26}, {mouth - 4, 24}, 8);
      draw_glossy(c, body, look, {cx - mouth, bottom - 50, cx + mouth, bottom - 2});
      for (int i = 0; i < 7; ++i) {  // cork pores
        float x = cx - mouth + 12 + (i * 37 % 56) * (2 * mouth - 24) / 56.0f;
        float y = bottom - 44 + (i * 23 % 38);
        c.fill(ellipse({x, y}, 2.6f, 1.8f), with_alpha(darken(col, 0.4f), 0.7f));
      }
      break;
    }
    case CapStyle::Stopper: {
      Sdf stem = polygon({{cx - mouth + 4, bottom - 24},
                          {cx + mouth - 4, bottom - 24},
                          {cx + mouth - 10, bottom},
                          {cx - mouth + 10, bottom}});
      Sdf head = rounded_box({cx, bottom - 36}, {mouth + 8, 14}, 12);
      draw_glossy(c, unite(stem, head), look,
                  {cx - mouth - 8, bottom - 50, cx + mouth + 8, bottom});
      break;
    }
    case CapStyle::Crown: {
      std::vector<Vec2> pts{{cx - mouth - 6, bottom - 8},  {cx - mouth - 8, bottom - 48},
                            {cx - mouth / 2, bottom - 30}, {cx, bottom - 58},
                            {cx + mouth / 2, bottom - 30}, {cx + mouth + 8, bottom - 48},
                            {cx + mouth + 6, bottom - 8}};
      Sdf crown = grow(polygon(pts), 2);
      Sdf band = rounded_box({cx, bottom - 8}, {mouth + 8, 7}, 5);
      draw_glossy(c, unite(crown, band), look,
                  {cx - mouth - 8, bottom - 58, cx + mouth + 8, bottom});
      c.fill(circle({cx, bottom - 26}, 6), hex(0xff3e7f));
      c.fill(circle({cx - 2, bottom - 28}, 2), Rgba{1, 1, 1, 0.8f});
      break;
    }
    case CapStyle::Screw: {
      Sdf body = rounded_box({cx, bottom - 22}, {mouth + 6, 20}, 6);
      draw_glossy(c, body, look, {cx - mouth - 6, bottom - 42, cx + mouth + 6, bottom - 2});
      for (float x = cx - mouth; x <= cx + mouth + 0.5f; x += 8)
        c.fill(capsule({x, bottom - 34}, {x, bottom - 10}, 1.4f),
               with_alpha(darken(col, 0.35f), 0.6f));
      break;
    }
    case CapStyle::Snap: {
      Sdf dome = intersect(ellipse({cx, bottom - 16}, mouth + 6, 30),
                           rounded_box({cx, bottom - 30}, {mouth + 8, 28}, 2));
      Sdf skirt = rounded_box({cx, bottom - 8}, {mouth + 8, 8}, 4);
      draw_glossy(c, unite(dome, skirt), look,
                  {cx - mouth - 8, bottom - 46, cx + mouth + 8, bottom});
      break;
    }
    case CapStyle::Wax: {
      Sdf cork = rounded_box({cx, bottom - 16}, {mouth - 2, 14}, 6);
      Sdf blob = unite(ellipse({cx, bottom - 30}, mouth + 10, 14),
                       unite(circle({cx - mouth + 2, bottom - 18}, 8),
                             circle({cx + mouth - 4, bottom - 14}, 7)));
      draw_glossy(c, cork,
                  Look{.base = hex(0xc99a62), .outline = 3, .shadow_alpha = 0, .gloss = 0.2f},
                  {cx - mouth, bottom - 30, cx + mouth, bottom - 2});
      draw_glossy(c, blob, look, {cx - mouth - 10, bottom - 44, cx + mouth + 10, bottom - 6});
      break;
    }
    case CapStyle::Lid: {
      Sdf lid = rounded_box({cx, bottom - 20}, {mouth + 8, 18}, 8);
      draw_glossy(c, lid, look, {cx - mouth - 8, bottom - 38, cx + mouth + 8, bottom - 2});
      c.fill(rounded_box({cx, bottom - 20}, {mouth - 6, 3}, 3),
             with_alpha(lighten(col, 0.5f), 0.6f));
      break;
    }
    case CapStyle::Bung: {
      // A rubber stopper, wider above the mouth than in it, with a dished top.
      Sdf plug = grow(polygon({{cx - mouth - 2, bottom - 40},
                               {cx + mouth + 2, bottom - 40},
                               {cx + mouth - 6, bottom - 2},
                               {cx - mouth + 6, bottom - 2}}),
                      2);
      draw_glossy(c, plug, Look{look.base, 3, 3, {0, 2}, 0.3f, 0.2f},
                  {cx - mouth - 4, bottom - 42, cx + mouth + 4, bottom});
      c.fill(ellipse({cx, bottom - 38}, mouth - 2, 4), with_alpha(darken(col, 0.35f), 0.7f));
      break;
    }
    case CapStyle::Dome: {
      // A metal dome on a rolled skirt, with a carrying ring on top.
      Sdf skirt = rounded_box({cx, bottom - 9}, {mouth + 6, 8}, 3);
      Sdf dome = intersect(ellipse({cx, bottom - 16}, mouth + 2, 22),
                           rounded_box({cx, bottom - 28}, {mouth + 4, 12}, 1));
      Sdf ring = shell(circle({cx, bottom - 48}, 8), 2.6f);
      draw_glossy(c, unite(ring, unite(dome, skirt)), look,
                  {cx - mouth - 6, bottom - 58, cx + mouth + 6, bottom});
      c.fill(capsule({cx - mouth - 2, bottom - 12}, {cx + mouth + 2, bottom - 12}, 1.2f),
             with_alpha(darken(col, 0.45f), 0.6f));
      break;
    }
    case CapStyle::Nozzle: {
      // A sports cap: a grooved collar, a cone and a rounded spout.
      Sdf collar = rounded_box({cx, bottom - 11}, {mouth + 6, 10}, 4);
      Sdf cone = polygon({{cx - mouth + 2, bottom - 20},
                          {cx + mouth - 2, bottom - 20},
                          {cx + 7, bottom - 44},
                          {cx - 7, bottom - 44}});
      Sdf spout = rounded_box({cx, bottom - 48}, {7, 8}, 4);
      draw_glossy(c, unite(collar, unite(cone, spout)), look,
                  {cx - mouth - 6, bottom - 56, cx + mouth + 6, bottom});
      for (float x = cx - mouth; x <= cx + mouth + 0.5f; x += 6)
        c.fill(capsule({x, bottom - 17}, {x, bottom - 5}, 1.1f),
               with_alpha(darken(col, 0.35f), 0.55f));
      break;
    }
    case CapStyle::Jewel: {
      // A cut gem on a short glass plug, its facets picked out in light and shade.
      Sdf plug = rounded_box({cx, bottom - 7}, {mouth - 4, 7}, 3);
      draw_glossy(c, plug, Look{.base = hex(0xd9f2ff), .outline = 3, .shadow_alpha = 0, .gloss = 0},
                  {cx - mouth, bottom - 14, cx + mouth, bottom});
      const float w = mouth + 4;
      std::vector<Vec2> gem{{cx - w, bottom - 38},
                            {cx - w + 10, bottom - 54},
                            {cx + w - 10, bottom - 54},
                            {cx + w, bottom - 38},
                            {cx, bottom - 12}};
      draw_glossy(c, polygon(gem), look, {cx - w, bottom - 56, cx + w, bottom - 12});
      const Sdf face = polygon(gem);
      c.fill(polygon({{cx - w, bottom - 38}, {cx + w, bottom - 38}, {cx, bottom - 12}}),
             with_alpha(darken(col, 0.3f), 0.45f), {.clip = &face});
      c.fill(capsule({cx - w + 10, bottom - 54}, {cx - w / 3, bottom - 38}, 1), Rgba{1, 1, 1, 0.6f},
             {.clip = &face});
      c.fill(capsule({cx + w - 10, bottom - 54}, {cx + w / 3, bottom - 38}, 1), Rgba{1, 1, 1, 0.4f},
             {.clip = &face});
      c.fill(circle({cx - w / 3, bottom - 47}, 2.2f), Rgba{1, 1, 1, 0.9f});
      break;
    }
  }
  return c;
}

}  // namespace

void draw_bottles(Sheet& sheet) {
  std::vector<Skin> all = skins();
  for (size_t i = 0; i < all.size(); ++i) {
    const Skin& s = all[i];
    Sdf outer = polygon(s.profile.outline());
    Sdf inner = grow(outer, -s.glass);

    Canvas mask(kWidth, kHeight);
    mask.fill(inner, Rgba{1, 1, 1, 1});
    // Liquid surface heights for 0..4 layers: equal volumes from the inner bottom up to the
    // authored four-layer line, so every layer holds the same amount of liquid.
    int bottom_row = kHeight - 1;
    while (bottom_row > 0 && mask.row_coverage(bottom_row) == 0) --bottom_row;
    float total = 0;
    for (int y = static_cast<int>(s.full_top); y <= bottom_row; ++y) total += mask.row_coverage(y);
    nlohmann::ordered_json levels = nlohmann::ordered_json::array();
    float acc = 0;
    int layer = 1;
    levels.push_back(rounded((kHeight - 1.0f - bottom_row) / kHeight));
    for (int y = bottom_row; y >= static_cast<int>(s.full_top) && layer <= 4; --y) {
      acc += mask.row_coverage(y);
      if (acc >= total * layer / 4.0f - 0.5f) {
        levels.push_back(rounded((kHeight - static_cast<float>(y)) / kHeight));
        ++layer;
      }
    }


    Vec2 top = s.profile.top();
    nlohmann::ordered_json extra;
    extra["lips"] = {{"left", point({kCx - top.x, top.y})}, {"right", point({kCx + top.x, top.y})}};
    extra["cap_anchor"] = point({kCx, top.y + 14});
    extra["liquid"] = {{"top", point({kCx, top.y + s.glass})[1]},
                       {"bottom", point({kCx, static_cast<float>(bottom_row + 1)})[1]}};
    extra["fill_levels"] = levels;
    std::string n = std::to_string(i);
    sheet.add_at_densities(
        "bottle_skin_" + n, {0.5f, 0.5f}, kDensities,
        [&](float density) {
          Canvas glass(kWidth, kHeight, density);
          draw_glass(glass, outer, inner, s);
          return glass;
        },
        extra);
    sheet.add_at_densities("bottle_mask_" + n, {0.5f, 0.5f}, kDensities, [&](float density) {
      if (density == 1) return mask;
      Canvas dense(kWidth, kHeight, density);
      dense.fill(inner, Rgba{1, 1, 1, 1});
      return dense;
    });
    const float cap_h = 72;
    sheet.add_at_densities("bottle_cap_" + n, {0.5f, 4.0f / cap_h}, kDensities,
                           [&](float density) { return draw_cap(s, density); });
  }
}

}  // namespace art
