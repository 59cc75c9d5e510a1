// Sprite output and the shared glossy look of Decant's interface pieces.
#include "sheet.h"

#include <cmath>
#include <cstdio>

namespace art {

// Saves finished canvases as PNG files with matching manifest entries, and paints the layered look
// that icons and marks share. Sheet::add is the single way into the entry list, and
// add_at_densities calls it once per size. A stored error turns later adds into no-ops, so
// entries_ lists just the sprites whose files reached their final names.
double rounded(float v) {
  return std::round(static_cast<double>(v) * 10000) / 10000;
}

void Sheet::add(const std::string& name, const Canvas& canvas, Vec2 pivot,
                std::optional<Border> border, nlohmann::ordered_json extra) {
  if (!error_.empty()) return;
  std::string file = name + ".png";
  std::string path = out_dir_ + "/" + file;
  // The picture is written beside its target and then renamed, so a failed write leaves any
  // earlier PNG under the final name untouched.
  std::string part = path + ".part";
  error_ = write_png(part, canvas);
  if (error_.empty() && std::rename(part.c_str(), path.c_str()) != 0)
    error_ = "cannot move " + part + " into place";
  if (!error_.empty()) {
    std::remove(part.c_str());
    return;
  }
  nlohmann::ordered_json e;
  e["name"] = name;
  e["file"] = file;
  e["width"] = canvas.width();
  e["height"] = canvas.height();
  e["pivot"] = {rounded(pivot.x), rounded(pivot.y)};
  if (border)
    e["border"] = {{"left", border->left},
                   {"right", border->right},
                   {"top", border->top},
                   {"bottom", border->bottom}};
  // Extra keys go in last, so one that repeats a standard key such as "width" replaces its value.
  for (auto& [k, v] : extra.items()) e[k] = v;
  entries_.push_back(std::move(e));
}

void Sheet::add_at_densities(const std::string& name, Vec2 pivot,
                             const std::vector<float>& densities,
                             const std::function<Canvas(float density)>& draw,
                             nlohmann::ordered_json extra) {
  // The density becomes a whole percentage: 1.5 gives "@150".
  auto dense_name = [&](float d) { return name + "@" + std::to_string(std::lround(d * 100)); };
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (float d : densities) list.push_back({{"scale", rounded(d)}, {"sprite", dense_name(d)}});
  extra["densities"] = list;
  add(name, draw(1), pivot, std::nullopt, extra);
  for (float d : densities)
    add(dense_name(d), draw(d), pivot, std::nullopt, {{"pixels_per_unit", rounded(100 * d)}});
}

void draw_glossy(Canvas& c, const Sdf& shape, const Look& look, Box box) {
  // Only a negative red asks for the derived edge, so pure black still counts as a chosen outline
  // colour.
  Rgba edge = look.outline_color.r < 0 ? darken(look.base, 0.55f) : look.outline_color;
  Sdf outer = grow(shape, look.outline);
  if (look.shadow_alpha > 0)
    c.fill(shift(outer, look.shadow_offset), Rgba{0.05f, 0.02f, 0.12f, look.shadow_alpha},
           {.softness = look.shadow_blur});
  if (look.outline > 0) c.fill(outer, edge);
  // Painted over the grown shape, the body leaves just a rim of look.outline visible.
  c.fill(
      shape,
      linear({0, box.y0}, {0, box.y1},
             {{0, lighten(look.base, 0.28f)}, {0.55f, look.base}, {1, darken(look.base, 0.18f)}}));
  if (look.gloss > 0) {
    float w = box.x1 - box.x0;
    float h = box.y1 - box.y0;
    Sdf band = ellipse({(box.x0 + box.x1) / 2, box.y0 - h * 0.1f}, w * 0.62f, h * 0.52f);
    // The gloss stays at least 2 inside the body: an outline of 6 insets it by 2.7, one of 3 by 2
    // rather than 1.35.
    Sdf inner = grow(shape, -std::max(2.0f, look.outline * 0.45f));
    Sdf gloss = intersect(inner, band);
    c.fill(gloss, linear({0, box.y0}, {0, box.y0 + h * 0.45f},
                         {{0, Rgba{1, 1, 1, look.gloss}}, {1, Rgba{1, 1, 1, look.gloss * 0.15f}}}));
  }
}

}  // namespace art
