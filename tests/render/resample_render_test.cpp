// Pictures drawn smaller than their art: the covered pixels are averaged (not picked),
// see-through edges do not darken, and a frame looks the same whether or not it was
// drawn before.
#include <gtest/gtest.h>

#include <fstream>

#include "render/screenshot.h"
#include "render_fixture.h"

namespace {

using namespace render_test;

class ResampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 40 x 40: red and blue columns one pixel wide; the top 11 rows see-through black.
    write_png(art.dir() / "stripes.png", 40, 40, [](int x, int y) -> std::uint32_t {
      if (y < 11) return 0x00000000u;
      return x % 2 == 0 ? 0xFFFF0000u : 0xFF0000FFu;
    });
    std::ofstream(art.dir() / "manifest.json") << R"({"sprites": {
      "stripes": {"file": "stripes.png", "pixels_per_unit": 100}}})";
  }
  engine::DrawList list_with_stripes(engine::Rect rect) {
    engine::DrawList list = empty_list();
    list.clear_color = engine::Color::white();
    engine::UiItem item;
    item.kind = engine::UiItem::Kind::image;
    item.rect = rect;
    item.color = engine::Color::white();
    item.sprite = "stripes";
    list.ui.push_back(item);
    return list;
  }
  ArtFolder art;
};

int channel(std::uint32_t p, int shift) {
  return static_cast<int>((p >> shift) & 0xFF);
}

TEST_F(ResampleTest, HalfSizeAveragesTheArtAndKeepsSeeThroughEdgesBright) {
  render::SoftwareCanvas canvas(1080, 1920, art.dir());
  canvas.draw(list_with_stripes({100, 100, 20, 20}));
  // Every output pixel covers one red and one blue column: purple, never pure.
  for (int x = 100; x < 120; ++x) {
    const std::uint32_t p = canvas.pixel(x, 112);
    EXPECT_NEAR(channel(p, 16), 128, 3) << x;
    EXPECT_NEAR(channel(p, 0), 128, 3) << x;
    EXPECT_LE(channel(p, 8), 3) << x;
  }
  // Row 5 covers one see-through row and one purple row: half purple over white.
  const std::uint32_t edge = canvas.pixel(110, 105);
  EXPECT_NEAR(channel(edge, 16), 191, 4);
  EXPECT_NEAR(channel(edge, 8), 128, 4);
  // Above it only see-through art: the white clear colour.
  EXPECT_EQ(canvas.pixel(110, 102), 0xFFFFFFFFu);
}

TEST_F(ResampleTest, AFrameLooksTheSameDrawnFreshOrAfterOthers) {
  const auto small = list_with_stripes({100, 100, 27, 13});
  const auto other = list_with_stripes({300, 300, 31, 17});
  render::SoftwareCanvas fresh(1080, 1920, art.dir());
  fresh.draw(small);
  render::SoftwareCanvas used(1080, 1920, art.dir());
  used.draw(other);
  used.draw(small);
  used.draw(small);
  for (int y = 95; y < 120; ++y)
    for (int x = 95; x < 135; ++x) ASSERT_EQ(fresh.pixel(x, y), used.pixel(x, y)) << x << "," << y;
}

}  // namespace
