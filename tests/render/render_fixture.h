// A tiny art folder made on the fly (a bottle mask, a panel, a skin) and a draw list
// whose camera shows exactly 100 output pixels per world unit, so expected pixel
// positions can be worked out by hand.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/draw_list.h"

namespace render_test {

// A mask 100 x 300 pixels, white except a transparent 10-pixel band at top and bottom.
inline constexpr int kMaskW = 100, kMaskH = 300, kMaskPad = 10;

inline void write_png(const std::filesystem::path& path, int w, int h, auto&& pixel_of) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  for (int y = 0; y < h; ++y) {
    auto* row =
        reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < w; ++x) row[x] = pixel_of(x, y);
  }
  ASSERT_EQ(IMG_SavePNG(s, path.string().c_str()), 0) << IMG_GetError();
  SDL_FreeSurface(s);
}

class ArtFolder {
 public:
  ArtFolder() {
    dir_ = std::filesystem::temp_directory_path() /
           ("decant-render-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(dir_);
    write_png(dir_ / "mask.png", kMaskW, kMaskH, [](int, int y) {
      return (y < kMaskPad || y >= kMaskH - kMaskPad) ? 0x00000000u : 0xFFFFFFFFu;
    });
    // A 30 x 30 panel: red 10-pixel border, blue middle.
    write_png(dir_ / "panel.png", 30, 30, [](int x, int y) {
      const bool middle = x >= 10 && x < 20 && y >= 10 && y < 20;
      return middle ? 0xFF0000FFu : 0xFFFF0000u;
    });
    write_png(dir_ / "green.png", 50, 50, [](int, int) { return 0xFF00FF00u; });
    std::ofstream(dir_ / "manifest.json") << R"({"sprites": {
      "bottle_mask_0": {"file": "mask.png", "pixels_per_unit": 100},
      "panel": {"file": "panel.png", "border": [10, 10, 10, 10]},
      "green": {"file": "green.png", "pixels_per_unit": 100}
    }})";
  }
  ~ArtFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path dir_;
};

// 1080 x 1920 screen, camera at the origin showing 19.2 units: 100 pixels a unit, and
// world (0, 0) at pixel (540, 960).
inline engine::DrawList empty_list() {
  engine::DrawList list;
  list.screen_width = 1080;
  list.screen_height = 1920;
  list.camera_position = {0, 0};
  list.camera_half_height = 9.6f;
  list.camera_viewport = {0, 0, 1080, 1920};
  list.clear_color = engine::Color{0, 0, 0, 1};
  return list;
}

struct Liquid {
  engine::Color c[4];
  float fill = 1;
  float size = 1;
  engine::Vec2 position;
  float rotation = 0;
  int order = 1;
};

inline void add_liquid(engine::DrawList& list, const Liquid& l) {
  engine::WorldItem item;
  item.kind = engine::WorldItem::Kind::sprite;
  item.order = l.order;
  item.sprite = "bottle_mask_0";
  item.transform = engine::Mat2D::trs(l.position, l.rotation, {1, 1});
  item.color = engine::Color::white();
  item.shader = "liquid";
  item.first_property = static_cast<std::uint32_t>(list.properties.size());
  const char* names[4] = {"_C1", "_C2", "_C3", "_C4"};
  for (int i = 0; i < 4; ++i) {
    engine::MaterialProperty p;
    p.name = names[i];
    p.is_color = true;
    p.color = l.c[i];
    list.properties.push_back(p);
  }
  engine::MaterialProperty fill;
  fill.name = "_fillamount";
  fill.value = l.fill;
  list.properties.push_back(fill);
  engine::MaterialProperty size;
  size.name = "_Size";
  size.value = l.size;
  list.properties.push_back(size);
  item.property_count = 6;
  list.world.push_back(item);
}

inline std::uint32_t argb(const engine::Color& c) {
  auto b = [](float v) { return static_cast<std::uint32_t>(v * 255.0f + 0.5f); };
  return (b(c.a) << 24) | (b(c.r) << 16) | (b(c.g) << 8) | b(c.b);
}

}  // namespace render_test
