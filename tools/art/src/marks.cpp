// Layer marks: one small symbol per liquid colour, drawn on each layer when the player
// turns the colour marks on, so colours that look alike still tell apart by shape.
// Light bodies with a dark outline read on every liquid, the white and the charcoal alike.
#include <array>
#include <string>

#include "sheet.h"

namespace art {
namespace {

constexpr int kS = 160;  // drawn at half scale on the board, so they stay sharp when enlarged
const Vec2 kC{80, 80};

Sdf heart() {
  Sdf lobes = unite(circle({57, 62}, 28), circle({103, 62}, 28));
  return unite(lobes, grow(polygon({{34, 76}, {126, 76}, {80, 130}}), 3));
}

Sdf drop() {
  // The tip's two tangents meet the round end where it turns, so the outline has no kink.
  return unite(circle({80, 98}, 38), polygon({{80, 20}, {113.2f, 79.5f}, {46.8f, 79.5f}}));
}

// In the palette's order: mark_i stands for palette colour i.
std::array<Sdf, 12> shapes() {
  return {
      circle(kC, 50),                                                        // circle
      rounded_box(kC, {44, 44}, 6),                                          // square
      grow(polygon({{80, 26}, {134, 122}, {26, 122}}), 3),                   // triangle
      star_shape({80, 86}, 60, 26, 5, 0),                                    // star
      unite(capsule({40, 40}, {120, 120}, 14), capsule({120, 40}, {40, 120}, 14)),  // cross
      grow(polygon({{80, 18}, {136, 80}, {80, 142}, {24, 80}}), 2),          // diamond
      heart(),                                                               // heart
      subtract(circle(kC, 52), circle({106, 64}, 42)),                       // moon
      drop(),                                                                // drop
      shell(circle(kC, 40), 13),                                             // ring
      rounded_box(kC, {54, 17}, 8),                                          // bar
      unite(rounded_box(kC, {52, 16}, 5), rounded_box(kC, {16, 52}, 5)),     // plus
  };
}

const Look kMarkLook{.base = hex(0xf7f7f2),
                     .outline = 9,
                     .shadow_alpha = 0,
                     .gloss = 0,
                     .outline_color = hex(0x1b1b1f)};

}  // namespace

void draw_marks(Sheet& sheet) {
  const std::array<Sdf, 12> all = shapes();
  for (std::size_t i = 0; i < all.size(); ++i) {
    Canvas c(kS, kS);
    draw_glossy(c, all[i], kMarkLook, {0, 0, kS, kS});
    sheet.add("mark_" + std::to_string(i), c, {0.5f, 0.5f});
  }
  {  // the switch's icon: a tube of three layers, each with its mark
    Canvas c(128, 128);
    const Sdf tube = rounded_box({64, 64}, {30, 52}, 14);
    draw_glossy(c, tube, Look{.base = hex(0xdfe8f5), .outline = 6}, {34, 12, 94, 116});
    const uint32_t layers[] = {0x0b9a68, 0xe39f00, 0x0077de};  // top to bottom
    for (int k = 0; k < 3; ++k) {
      const float y0 = 30 + k * 28.0f;
      Sdf band = intersect(grow(tube, -4), rounded_box({64, y0 + 14}, {40, 14}, 0));
      c.fill(band, hex(layers[k]));
    }
    const Look small{.base = hex(0xf7f7f2),
                     .outline = 3,
                     .shadow_alpha = 0,
                     .gloss = 0,
                     .outline_color = hex(0x1b1b1f)};
    draw_glossy(c, star_shape({64, 45}, 12, 5.5f, 5, 0), small, {52, 33, 76, 57});
    draw_glossy(c, rounded_box({64, 72}, {8, 8}, 1.5f), small, {56, 64, 72, 80});
    draw_glossy(c, circle({64, 100}, 9), small, {55, 91, 73, 109});
    sheet.add("icon_marks", c, {0.5f, 0.5f});
  }
}

}  // namespace art
