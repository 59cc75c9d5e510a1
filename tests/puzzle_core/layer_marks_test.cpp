// The colour marks' choice of symbol: every palette colour its own, a colour from
// elsewhere the one of the colour it looks like, and every symbol drawn in the art.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <string>

#include "puzzle/layer_marks.h"
#include "puzzle/level_generator.h"

namespace {

TEST(LayerMarks, EachPaletteColourHasItsOwnDrawnSymbolAndOthersTakeTheNearest) {
  const std::vector<puzzle::PaletteEntry> palette = puzzle::default_palette();
  std::ifstream file(std::string(DECANT_DATA_DIR) + "/art/manifest.json");
  ASSERT_TRUE(file) << "no art manifest";
  const nlohmann::json manifest = nlohmann::json::parse(file);
  std::set<std::string> drawn;
  for (const auto& sprite : manifest["sprites"]) drawn.insert(sprite["name"].get<std::string>());

  std::set<std::string> used;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    SCOPED_TRACE(palette[i].name);
    EXPECT_EQ(puzzle::layer_mark_index(palette[i].color), static_cast<int>(i));
    const std::string sprite = puzzle::layer_mark_sprite(palette[i].color);
    EXPECT_TRUE(drawn.count(sprite)) << sprite << " is not in the art";
    used.insert(sprite);
  }
  EXPECT_EQ(used.size(), palette.size());

  // Colours no catalogue holds: a shade off a palette colour, and the same with alpha.
  auto index_of = [&](const char* name) {
    for (std::size_t i = 0; i < palette.size(); ++i)
      if (palette[i].name == name) return static_cast<int>(i);
    return -1;
  };
  struct Case {
    puzzle::Rgba color;
    const char* like;
  };
  const Case cases[] = {
      {{0.02f, 0.45f, 0.90f, 1}, "Blue"},
      {{1.0f, 1.0f, 0.30f, 1}, "Yellow"},
      {{0.93f, 0.93f, 0.93f, 0.5f}, "White"},
      {{0.0f, 0.0f, 0.0f, 1}, "Charcoal"},
      {{1.0f, 0.0f, 0.0f, 1}, "Vermillion"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(puzzle::layer_mark_index(c.color), index_of(c.like)) << c.like;
}

}  // namespace
