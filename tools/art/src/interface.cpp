// Interface pieces: nine-slice buttons and panels, title ribbons, level buttons, switches,
// tabs, bars, result stars and the sweeping shine of the next button.
#include <cmath>

#include "sheet.h"

namespace art {
namespace {

// Paints the interface pictures and hands each one to the sheet, which stores it with its
// nine-slice border when it has one. Each picture is a canvas of its own, measured in pixels with
// y growing downwards, and is painted back to front: shadow, outline, body, then highlights.
// Shapes are distance functions that are negative inside, so they can be grown, shifted and
// combined before they are filled. The border numbers depend on the corner radii beside them, so
// the two must change together. The sheet is the only state the groups share.
struct ButtonColor {
  const char* name;
  uint32_t rgb;
};

// A raised pill: dark outline, a darker lip below the face, a lit face and a gloss band.
// Faces are dark enough for white captions at 4.5:1 or more; the light at the top and
// the gloss stay above where a caption's letters reach.
void raised(Canvas& c, Vec2 centre, Vec2 half, float radius, Rgba base, float lip, bool usable) {
  Rgba face = usable ? base : lighten(desaturate(base, 0.9f), 0.15f);
  Rgba edge = darken(face, 0.5f);
  Vec2 lip_c{centre.x, centre.y + lip};
  c.fill(rounded_box({lip_c.x, lip_c.y + 4}, half, radius), Rgba{0.05f, 0.02f, 0.12f, 0.3f},
         {.softness = 4});
  c.fill(grow(unite(rounded_box(centre, half, radius), rounded_box(lip_c, half, radius)), 4), edge);
  c.fill(rounded_box(lip_c, half, radius), darken(face, 0.28f));
  float top = centre.y - half.y;
  float bottom = centre.y + half.y;
  c.fill(rounded_box(centre, half, radius),
         linear({0, top}, {0, bottom},
                {{0, lighten(face, 0.15f)}, {0.45f, face}, {1, darken(face, 0.1f)}}));
  float gh = half.y * 0.18f;
  Sdf gloss = rounded_box({centre.x, top + 6 + gh}, {half.x - radius * 0.55f, gh}, gh);
  float g = usable ? 0.4f : 0.22f;
  c.fill(gloss, linear({0, top + 6}, {0, top + 6 + 2 * gh},
                       {{0, Rgba{1, 1, 1, g}}, {1, Rgba{1, 1, 1, g * 0.2f}}}));
}

void buttons(Sheet& sheet) {
  const ButtonColor colors[] = {{"green", 0x17732f}, {"blue", 0x1d62c4}, {"orange", 0x9c3f05}};
  for (const ButtonColor& bc : colors) {
    for (bool usable : {true, false}) {
      Canvas c(200, 104);
      raised(c, {100, 44}, {90, 36}, 30, hex(bc.rgb), 8, usable);
      std::string name = std::string("button_") + bc.name + (usable ? "" : "_off");
      sheet.add(name, c, {0.5f, 0.5f}, Border{44, 44, 42, 50});
    }
  }
}

void panels(Sheet& sheet) {
  {  // the pop-up box: coloured frame around a cream sheet
    Canvas c(256, 256);
    Rgba frame = hex(0x6a5cff);
    c.fill(rounded_box({128, 134}, {118, 116}, 48), Rgba{0.05f, 0.02f, 0.12f, 0.35f},
           {.softness = 6});
    c.fill(rounded_box({128, 128}, {120, 120}, 50), darken(frame, 0.5f));
    c.fill(rounded_box({128, 128}, {116, 116}, 46),
           linear({0, 12}, {0, 244}, {{0, lighten(frame, 0.3f)}, {1, darken(frame, 0.15f)}}));
    c.fill(rounded_box({128, 132}, {100, 98}, 32), darken(frame, 0.35f));
    c.fill(rounded_box({128, 134}, {98, 96}, 30),
           linear({0, 38}, {0, 230}, {{0, hex(0xfff4e2)}, {1, hex(0xfffbf4)}}));
    c.fill(shift(shell(rounded_box({128, 134}, {98, 96}, 30), 3), {0, 3}), hex(0xd8c9b0, 0.4f),
           {.softness = 3});
    sheet.add("panel", c, {0.5f, 0.5f}, Border{80, 80, 80, 80});
  }
  // Light cells for list rows, daily-reward days and shop items; white so the game's
  // tints and the shop's frame colours apply cleanly.
  struct Cell {
    const char* name;
    uint32_t fill, edge;
  };
  const Cell cells[] = {{"cell_on", 0xfff1c9, 0xffb22e},
                        {"cell_off", 0xe9e6f2, 0xb5afc8},
                        {"item_frame", 0xffffff, 0xd8d8e0}};
  for (const Cell& cl : cells) {
    Canvas c(128, 128);
    c.fill(rounded_box({64, 66}, {58, 58}, 24), Rgba{0.05f, 0.02f, 0.12f, 0.25f}, {.softness = 3});
    c.fill(rounded_box({64, 64}, {60, 60}, 26), hex(cl.edge));
    c.fill(rounded_box({64, 65}, {54, 53}, 21),
           linear({0, 10}, {0, 118}, {{0, lighten(hex(cl.fill), 0.4f)}, {1, hex(cl.fill)}}));
    sheet.add(cl.name, c, {0.5f, 0.5f}, Border{34, 34, 34, 34});
  }
  {  // a dark translucent pill behind counters (coins, hints)
    Canvas c(160, 64);
    c.fill(rounded_box({80, 32}, {76, 28}, 28), Rgba{0.08f, 0.04f, 0.22f, 0.85f});
    c.fill(shell(rounded_box({80, 32}, {76, 28}, 28), 1.5f), Rgba{1, 1, 1, 0.35f});
    sheet.add("counter_bar", c, {0.5f, 0.5f}, Border{32, 32, 31, 31});
  }
  for (bool fill : {false, true}) {  // a progress bar's trough and fill
    Canvas c(64, 32);
    if (fill) {
      c.fill(rounded_box({32, 16}, {30, 14}, 14),
             linear({0, 2}, {0, 30}, {{0, hex(0x9dff8a)}, {1, hex(0x2fb54a)}}));
      c.fill(rounded_box({32, 10}, {24, 4}, 4), Rgba{1, 1, 1, 0.4f});
    } else {
      c.fill(rounded_box({32, 16}, {31, 15}, 15), hex(0x2a1f5c));
      c.fill(rounded_box({32, 17}, {28, 12}, 12), hex(0x17103a));
    }
    sheet.add(fill ? "bar_fill" : "bar_back", c, {0.5f, 0.5f}, Border{16, 16, 15, 15});
  }
}

void ribbons(Sheet& sheet) {
  const ButtonColor colors[] = {{"red", 0xb8202f}, {"blue", 0x1d62c4}, {"purple", 0x6b34c0}};
  for (const ButtonColor& rc : colors) {
    Canvas c(400, 128);
    Rgba base = hex(rc.rgb);
    Rgba back = darken(base, 0.3f);
    Rgba edge = darken(base, 0.6f);
    for (int side : {-1, 1}) {
      float x0 = 200 + side * 186.0f;
      float x1 = 200 + side * 120.0f;
      Sdf tail = grow(polygon({{x0, 42}, {x1, 42}, {x1, 108}, {x0, 108}, {x0 - side * 26, 75}}), 1);
      Sdf fold = polygon({{x1, 92}, {x1 + side * 32, 92}, {x1, 110}});
      c.fill(shift(grow(tail, 4), {0, 4}), Rgba{0.05f, 0.02f, 0.12f, 0.3f}, {.softness = 4});
      c.fill(grow(tail, 4), edge);
      c.fill(tail, back);
      c.fill(grow(fold, 2), edge);
      c.fill(fold, darken(base, 0.55f));
    }
    Sdf band = rounded_box({200, 58}, {150, 36}, 12);
    c.fill(shift(grow(band, 4), {0, 4}), Rgba{0.05f, 0.02f, 0.12f, 0.3f}, {.softness = 4});
    c.fill(grow(band, 4), edge);
    c.fill(band, linear({0, 22}, {0, 94},
                        {{0, lighten(base, 0.12f)}, {0.4f, base}, {1, darken(base, 0.12f)}}));
    c.fill(rounded_box({200, 29}, {138, 4}, 4), Rgba{1, 1, 1, 0.3f});
    sheet.add(std::string("ribbon_") + rc.name, c, {0.5f, 0.5f}, Border{100, 100, 0, 0});
  }
}

void level_buttons(Sheet& sheet) {
  struct Kind {
    const char* name;
    uint32_t rgb;
    bool usable;
  };
  // The game tints the current level's picture pure green; from this face that gives a
  // deep green the white number stands out from.
  const Kind kinds[] = {{"level_open", 0x1d62c4, true},
                        {"level_current", 0xb04a06, true},
                        {"level_locked", 0x3e4252, false}};
  // The level grid shows them up to one and a half times their pixels on phones.
  for (const Kind& k : kinds) {
    sheet.add_at_densities(k.name, {0.5f, 0.5f}, {1.5f}, [&](float density) {
      Canvas c(160, 160, density);
      raised(c, {80, 72}, {66, 62}, 30, hex(k.rgb), 8, k.usable);
      return c;
    });
  }
}

void switches_and_tabs(Sheet& sheet) {
  // The settings' switches stand up to one and a half times their pixels on phones.
  for (bool on : {true, false}) {
    sheet.add_at_densities(on ? "toggle_on" : "toggle_off", {0.5f, 0.5f}, {1.5f}, [&](float density) {
    Canvas c(160, 84, density);
    Rgba track = on ? hex(0x3ccb5a) : hex(0xa7a3b8);
    c.fill(rounded_box({80, 44}, {72, 34}, 34), darken(track, 0.5f));
    c.fill(rounded_box({80, 44}, {68, 30}, 30),
           linear({0, 14}, {0, 74}, {{0, darken(track, 0.15f)}, {1, lighten(track, 0.2f)}}));
    float kx = on ? 116 : 44;
    c.fill(circle({kx, 47}, 27), Rgba{0.05f, 0.02f, 0.12f, 0.3f}, {.softness = 3});
    c.fill(circle({kx, 44}, 27), darken(track, 0.45f));
    c.fill(circle({kx, 44}, 24),
           linear({0, 20}, {0, 68}, {{0, hex(0xffffff)}, {1, hex(0xdcd8ea)}}));
    return c;
    });
  }
  for (bool selected : {true, false}) {
    Canvas c(220, 100);
    Rgba base = selected ? hex(0xb04a06) : hex(0x4f468f);
    Sdf tab = rounded_box({110, 62}, {100, 56}, 28);
    Sdf clip = [](Vec2 p) { return p.y - 98; };
    Sdf shape = intersect(tab, clip);
    c.fill(grow(shape, 4), darken(base, 0.5f));
    c.fill(shape, linear({0, 6}, {0, 98}, {{0, lighten(base, 0.12f)}, {0.4f, base}, {1, base}}));
    c.fill(rounded_box({110, 18}, {80, 5}, 5), Rgba{1, 1, 1, selected ? 0.3f : 0.15f});
    sheet.add(selected ? "tab_selected" : "tab_unselected", c, {0.5f, 0.5f},
              Border{40, 40, 40, 10});
  }
}

void stars_and_shine(Sheet& sheet) {
  for (bool filled : {true, false}) {
    Canvas c(160, 160);
    Sdf star = grow(star_shape({80, 84}, 66, 30, 5, 0), 7);
    if (filled) {
      draw_glossy(c, star, Look{.base = hex(0xffc62e), .outline = 7}, {10, 14, 150, 150});
    } else {
      // The empty star grows the same shape by the same 7 pixels as the filled one's outline, so
      // the two coincide when one replaces the other.
      c.fill(grow(star, 7), Rgba{0.1f, 0.06f, 0.25f, 0.55f});
      c.fill(star, Rgba{0.25f, 0.2f, 0.45f, 0.55f});
    }
    sheet.add(filled ? "star_filled" : "star_empty", c, {0.5f, 0.5f});
  }
  {  // a slanted band of light that sweeps across the next button
    Canvas c(128, 256);
    // Top and bottom edges are both 48 pixels wide, the bottom one 24 further left. The bright
    // core below has the same slant, so it stays parallel.
    Sdf band = polygon({{52, 0}, {100, 0}, {76, 256}, {28, 256}});
    c.fill(band, Rgba{1, 1, 1, 0.55f}, {.softness = 14});
    c.fill(polygon({{80, 0}, {94, 0}, {70, 256}, {56, 256}}), Rgba{1, 1, 1, 0.5f}, {.softness = 4});
    sheet.add("shine_sweep", c, {0.5f, 0.5f});
  }
}

}  // namespace

// The order of these calls sets the order of the manifest entries.
void draw_interface(Sheet& sheet) {
  buttons(sheet);
  panels(sheet);
  ribbons(sheet);
  level_buttons(sheet);
  switches_and_tabs(sheet);
  stars_and_shine(sheet);
}

}  // namespace art
