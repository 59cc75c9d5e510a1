// The sprite sheet being generated: writes each sprite's PNG and collects its manifest entry.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "canvas.h"

namespace art {

// Nine-slice borders in pixels, measured inwards from each edge.
struct Border {
  int left, right, top, bottom;
};

// A float as a short decimal for the manifest (4 places).
double rounded(float v);

class Sheet {
 public:
  explicit Sheet(std::string out_dir) : out_dir_(std::move(out_dir)) {}

  // pivot: fractions of width and height from the bottom-left corner (y up).
  void add(const std::string& name, const Canvas& canvas, Vec2 pivot,
           std::optional<Border> border = std::nullopt,
           nlohmann::ordered_json extra = nlohmann::ordered_json::object());

  // A picture that screens show larger than its pixels: drawn by `draw` at density 1
  // under `name` and at each of `densities` under NAME@150 (one and a half pixels a
  // base pixel; no dot, which file tools take for the start of the extension), which
  // the entry lists under "densities" for the drawers to choose from.
  void add_at_densities(const std::string& name, Vec2 pivot, const std::vector<float>& densities,
                        const std::function<Canvas(float density)>& draw,
                        nlohmann::ordered_json extra = nlohmann::ordered_json::object());

  const nlohmann::ordered_json& entries() const { return entries_; }
  const std::string& error() const { return error_; }

 private:
  std::string out_dir_;
  nlohmann::ordered_json entries_ = nlohmann::ordered_json::array();
  std::string error_;
};

// A look shared by icons, buttons and badges: drop shadow, dark outline, lit gradient body
// and a gloss band across the upper part.
struct Look {
  Rgba base;
  float outline = 6;
  float shadow_blur = 5;
  Vec2 shadow_offset{0, 5};
  float shadow_alpha = 0.35f;
  float gloss = 0.4f;
  Rgba outline_color{-1, 0, 0, 1};  // r < 0: derived from base
};
// Deterministic pseudo-random numbers (splitmix64), so scattered shapes repeat every run.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  float uniform(float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(next() >> 40) / static_cast<float>(1ull << 24);
  }

 private:
  uint64_t state_;
};

struct Box {
  float x0, y0, x1, y1;
};
void draw_glossy(Canvas& c, const Sdf& shape, const Look& look, Box box);

void draw_bottles(Sheet& sheet);
void draw_backgrounds(Sheet& sheet);
void draw_icons(Sheet& sheet);
void draw_interface(Sheet& sheet);
void draw_wheel(Sheet& sheet);
void draw_logo(Sheet& sheet);
void draw_marks(Sheet& sheet);

}  // namespace art
