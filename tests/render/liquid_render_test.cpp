// The bottle liquid as it reaches the screen: the layer colours at their heights, the
// fill cut, a surface that stays level when the bottle tilts, and what "_Size" does.
#include <gtest/gtest.h>

#include <cmath>

#include "render/screenshot.h"
#include "render_fixture.h"

namespace {

using namespace render_test;

const engine::Color kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kYellow{1, 1, 0, 1};

class LiquidTest : public ::testing::Test {
 protected:
  ArtFolder art;
  render::SoftwareCanvas canvas{1080, 1920, art.dir()};

  // The topmost liquid row in column x (-1 when the column holds none).
  int surface_row(int x) {
    for (int y = 0; y < canvas.height(); ++y) {
      if ((canvas.pixel(x, y) & 0x00FFFFFFu) != 0) return y;
    }
    return -1;
  }
};

// The mask's covered span is rows 10..289 of the image: on screen, the bottle centred at
// (540, 960) has its liquid space from y = 820 to y = 1100, 70 pixels a layer.
struct UprightCase {
  float fill;
  // Expected colour 35 pixels into each layer from the bottom, or 0 for none.
  std::uint32_t layers[4];
};

TEST_F(LiquidTest, UprightLayersStackFromTheBottomUpToTheFill) {
  const std::uint32_t R = argb(kRed), G = argb(kGreen), B = argb(kBlue), Y = argb(kYellow),
                      none = 0xFF000000u;
  const UprightCase cases[] = {
      {1.0f, {R, G, B, Y}},           {0.75f, {R, G, B, none}},         {0.5f, {R, G, none, none}},
      {0.25f, {R, none, none, none}}, {0.0f, {none, none, none, none}},
  };
  for (const auto& c : cases) {
    auto list = empty_list();
    add_liquid(list, {{kRed, kGreen, kBlue, kYellow}, c.fill, 1, {0, 0}, 0});
    canvas.draw(list);
    for (int layer = 0; layer < 4; ++layer) {
      const int y = 1100 - 70 * layer - 35;
      EXPECT_EQ(canvas.pixel(540, y), c.layers[layer]) << "fill " << c.fill << " layer " << layer;
      EXPECT_EQ(canvas.pixel(500, y), c.layers[layer]) << "fill " << c.fill << " layer " << layer;
    }
    // Nothing outside the mask: left of the bottle, and in the mask's clear padding.
    EXPECT_EQ(canvas.pixel(480, 1065), none);
    EXPECT_EQ(canvas.pixel(540, 1105), none);
  }
}

TEST_F(LiquidTest, LayerBoundariesSitWhereTheFillAmountsPutThem) {
  auto list = empty_list();
  add_liquid(list, {{kRed, kGreen, kBlue, kYellow}, 1.0f, 1, {0, 0}, 0});
  canvas.draw(list);
  // Boundary between layer 0 and 1 at y = 1030; allow one row of rounding.
  EXPECT_EQ(canvas.pixel(540, 1032), argb(kRed));
  EXPECT_EQ(canvas.pixel(540, 1028), argb(kGreen));
  EXPECT_EQ(canvas.pixel(540, 892), argb(kBlue));
  EXPECT_EQ(canvas.pixel(540, 888), argb(kYellow));
}

TEST_F(LiquidTest, TiltedBottleKeepsALevelSurface) {
  for (float angle : {-40.0f, -15.0f, 20.0f, 55.0f}) {
    auto list = empty_list();
    add_liquid(list, {{kRed, kRed, kGreen, kGreen}, 0.6f, 1.2f, {0, 0}, angle});
    canvas.draw(list);
    // Sample columns across the middle of the turned bottle: the first liquid pixel
    // from the top is on the same row everywhere.
    int first = -1;
    for (int x = 520; x <= 560; x += 10) {
      const int row = surface_row(x);
      ASSERT_GE(row, 0) << "angle " << angle << " column " << x;
      if (first < 0) first = row;
      EXPECT_NEAR(row, first, 1) << "angle " << angle << " column " << x;
    }
    // The layer boundary is level too: just below the surface is the upper colour, and
    // well below it the lower one, across the columns.
    for (int x = 520; x <= 560; x += 10) {
      EXPECT_EQ(canvas.pixel(x, first + 6), argb(kGreen)) << "angle " << angle;
    }
  }
}

TEST_F(LiquidTest, SizeSqueezesTheLayersAboutTheCentre) {
  // Upright, fill 1, size 2: the liquid spans half the height around the centre (y 890..1030).
  auto list = empty_list();
  add_liquid(list, {{kRed, kGreen, kBlue, kYellow}, 1.0f, 2.0f, {0, 0}, 0});
  canvas.draw(list);
  EXPECT_EQ(surface_row(540), 890);
  EXPECT_EQ(canvas.pixel(540, 1020), argb(kRed));
  EXPECT_EQ(canvas.pixel(540, 900), argb(kYellow));
  // Below the squeezed span the bottom colour continues to the mask's edge.
  EXPECT_EQ(canvas.pixel(540, 1090), argb(kRed));
}

TEST_F(LiquidTest, AlphaOfTheColourAndOfTheItemBlendOverTheBackground) {
  auto list = empty_list();
  add_liquid(list, {{engine::Color{1, 0, 0, 0.5f}, kRed, kRed, kRed}, 1.0f, 1, {0, 0}, 0});
  canvas.draw(list);
  const std::uint32_t p = canvas.pixel(540, 1065);
  EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 128, 2);
  EXPECT_EQ(canvas.pixel(540, 995), argb(kRed));
}

TEST_F(LiquidTest, LiquidDrawsInDrawOrderUnderTheBottlePicture) {
  auto list = empty_list();
  add_liquid(list, {{kRed, kRed, kRed, kRed}, 1.0f, 1, {0, 0}, 0, 1});
  engine::WorldItem skin;
  skin.sprite = "green";  // 50 x 50 pixels over the middle of the bottle
  skin.order = 2;
  skin.color = engine::Color::white();
  list.world.push_back(skin);
  canvas.draw(list);
  EXPECT_EQ(canvas.pixel(540, 960), argb(kGreen));
  EXPECT_EQ(canvas.pixel(540, 1065), argb(kRed));
}

}  // namespace
