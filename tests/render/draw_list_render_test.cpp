// The rest of the draw list: missing pictures, the pour stream line, interface images
// with 9-slice borders, fill and clipping, text in both scripts, letterboxing, PNG files.
#include <gtest/gtest.h>

#include <SDL_image.h>

#include "engine/log.h"
#include "render/screenshot.h"
#include "render_fixture.h"

namespace {

using namespace render_test;

// Fixture for drawing a hand-built draw list and reading back single pixels. The canvas takes its
// pictures from the art folder, so `art` must stay declared before `canvas`: members are built in
// declaration order and destroyed in reverse.
class DrawListTest : public ::testing::Test {
 protected:
  ArtFolder art;
  render::SoftwareCanvas canvas{1080, 1920, art.dir()};

  // The rect is x, y, width, height in screen pixels, y down. The tint is opaque white, so a
  // picture keeps its own colours unless a test changes the item.
  engine::UiItem image(const std::string& sprite, engine::Rect rect) {
    engine::UiItem item;
    item.kind = engine::UiItem::Kind::image;
    item.space = engine::DrawSpace::screen;
    item.rect = rect;
    item.color = engine::Color::white();
    item.sprite = sprite;
    return item;
  }
};

TEST_F(DrawListTest, MissingSpriteIsAVisiblePlaceholderReportedOnce) {
  // Start from an empty log, so reports left by earlier tests are not counted below.
  engine::log::clear_recent();
  auto list = empty_list();
  engine::WorldItem item;
  item.sprite = "no_such_picture";
  item.color = engine::Color::white();
  list.world.push_back(item);
  canvas.draw(list);
  // The second draw of the same list is what tests "once": a report per draw would make the count
  // 2.
  canvas.draw(list);
  // One world unit square of grey around the origin.
  const std::uint32_t p = canvas.pixel(520, 940);
  EXPECT_NE(p & 0x00FFFFFFu, 0u);
  EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), static_cast<int>((p >> 16) & 0xFF), 2);  // neutral
  // At 100 pixels a unit the square spans x 490 to 590 around the centre (540, 960), so 700 is
  // background.
  EXPECT_EQ(canvas.pixel(700, 960), 0xFF000000u);
  int reports = 0;
  for (const auto& line : engine::log::take_recent()) {
    if (line.message.find("no_such_picture") != std::string::npos) ++reports;
  }
  EXPECT_EQ(reports, 1);
}

TEST_F(DrawListTest, PourStreamIsALineOfItsWidthsAndColour) {
  auto list = empty_list();
  engine::WorldItem line;
  line.kind = engine::WorldItem::Kind::line;
  line.first_point = 0;
  line.point_count = 2;
  line.start_width = 0.15f;  // 15 pixels
  line.end_width = 0.35f;    // 35 pixels
  line.color = engine::Color{0, 0, 1, 1};
  line.end_color = engine::Color{0, 0, 1, 1};
  list.points = {engine::Vec3{0, 5, 0}, engine::Vec3{0, -5, 0}};  // y 460 .. 1460 at x 540
  list.world.push_back(line);
  canvas.draw(list);
  // The width grows along the line. At y 500, 4% of the way down, it is about 15.8 pixels, so 5
  // from the middle is inside and 12 is outside. At y 1420 it is about 34.2, so 15 is inside and
  // 25 outside.
  EXPECT_EQ(canvas.pixel(540, 500), 0xFF0000FFu);
  EXPECT_EQ(canvas.pixel(540 + 5, 500), 0xFF0000FFu);
  EXPECT_EQ(canvas.pixel(540 + 12, 500), 0xFF000000u);   // narrow at the start
  EXPECT_EQ(canvas.pixel(540 + 15, 1420), 0xFF0000FFu);  // wide at the end
  EXPECT_EQ(canvas.pixel(540 + 25, 1420), 0xFF000000u);
}

TEST_F(DrawListTest, NineSliceKeepsCornersAndStretchesTheMiddle) {
  auto list = empty_list();
  list.ui.push_back(image("panel", {100, 100, 300, 200}));
  canvas.draw(list);
  // Borders stay 10 pixels (red), the middle is blue.
  EXPECT_EQ(canvas.pixel(105, 105), 0xFFFF0000u);
  EXPECT_EQ(canvas.pixel(395, 295), 0xFFFF0000u);
  // The top edge stretches sideways only, so it is still red halfway along.
  EXPECT_EQ(canvas.pixel(250, 105), 0xFFFF0000u);
  // 15 pixels in from the corner is just past the 10 pixel border; a border scaled up with the
  // picture would still be red here.
  EXPECT_EQ(canvas.pixel(115, 115), 0xFF0000FFu);
  EXPECT_EQ(canvas.pixel(385, 285), 0xFF0000FFu);
  EXPECT_EQ(canvas.pixel(405, 200), 0xFF000000u);
}

TEST_F(DrawListTest, TintOpacityFillAndClipApplyToImages) {
  auto list = empty_list();
  auto half = image("green", {0, 0, 100, 100});
  // Half opacity over the black background leaves green at about 128.
  half.color = engine::Color{1, 1, 1, 0.5f};
  list.ui.push_back(half);
  auto filled = image("green", {200, 0, 100, 100});
  // Half of the 100 pixel width is kept from the left, x 200 to 250: 230 is drawn and 270 is not.
  filled.fill_amount = 0.5f;
  list.ui.push_back(filled);
  auto clipped = image("green", {400, 0, 100, 100});
  clipped.clipped = true;
  // The clip is in screen pixels, like the rect, and keeps the top 40 rows.
  clipped.clip = {400, 0, 100, 40};
  list.ui.push_back(clipped);
  auto unusable = image("green", {600, 0, 100, 100});
  // Here alpha stays 1 and the tint multiplies the picture, so green is halved by colour and not
  // by blending.
  unusable.color = engine::Color{0.5f, 0.5f, 0.5f, 1};
  list.ui.push_back(unusable);
  canvas.draw(list);
  EXPECT_NEAR(static_cast<int>((canvas.pixel(50, 50) >> 8) & 0xFF), 128, 2);
  EXPECT_EQ(canvas.pixel(230, 50), 0xFF00FF00u);
  EXPECT_EQ(canvas.pixel(270, 50), 0xFF000000u);
  EXPECT_EQ(canvas.pixel(450, 20), 0xFF00FF00u);
  EXPECT_EQ(canvas.pixel(450, 60), 0xFF000000u);
  EXPECT_NEAR(static_cast<int>((canvas.pixel(650, 50) >> 8) & 0xFF), 128, 2);
}

// Counts pixels of exactly this colour, with x1 and y1 excluded. Alpha is masked off, so `rgb`
// must have a zero top byte to match. Blended glyph edges do not count, so the limits below are
// loose minimums.
int ink_in(const render::SoftwareCanvas& c, int x0, int y0, int x1, int y1, std::uint32_t rgb) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if ((c.pixel(x, y) & 0x00FFFFFFu) == rgb) ++n;
    }
  }
  return n;
}

TEST_F(DrawListTest, TextRunsDrawInTheirColoursAndJapaneseFallsBackToACjkFont) {
  auto list = empty_list();
  engine::UiItem label;
  label.kind = engine::UiItem::Kind::text;
  label.rect = {0, 0, 1080, 200};
  label.font_size = 80;
  label.opacity = 1;
  label.first_run = 0;
  label.run_count = 2;
  list.runs = {{"Level ", engine::Color{1, 1, 1, 1}}, {"12", engine::Color{1, 0, 0, 1}}};
  list.ui.push_back(label);
  engine::UiItem japanese = label;
  japanese.rect = {0, 400, 1080, 200};
  // Runs are shared by all labels and picked by index: the first label uses 0 and 1, so this one
  // must be pushed third.
  japanese.first_run = 2;
  japanese.run_count = 1;
  list.runs.push_back({"設定", engine::Color{1, 1, 1, 1}});
  list.ui.push_back(japanese);
  canvas.draw(list);
  EXPECT_GT(ink_in(canvas, 0, 0, 1080, 200, 0xFFFFFF), 200);
  EXPECT_GT(ink_in(canvas, 0, 0, 1080, 200, 0xFF0000), 100);
  // Centred: no ink near the edges.
  EXPECT_EQ(ink_in(canvas, 0, 0, 200, 200, 0xFFFFFF), 0);
  // Two CJK glyphs are dense; the primary font's missing-glyph boxes would be outlines.
  EXPECT_GT(ink_in(canvas, 0, 400, 1080, 600, 0xFFFFFF), 400);
}

struct FitCase {
  int out_w, out_h;
  float scale, off_x, off_y;
};

TEST(Letterbox, FitsThePortraitScreenAndMapsBack) {
  const FitCase cases[] = {
      {1080, 1920, 1, 0, 0},
      {540, 960, 0.5f, 0, 0},
      {1920, 1080, 0.5625f, 656, 0},
      {1080, 2400, 1, 0, 240},
  };
  for (const auto& c : cases) {
    // The scale is the smaller of the two ratios and the spare space is split evenly. For
    // 1920x1080 that is 1080 / 1920 = 0.5625; the picture is 607.5 wide, and half of the remaining
    // 1312.5 is 656.25, expected as a whole 656.
    const auto v = render::fit_viewport(c.out_w, c.out_h, 1080, 1920);
    EXPECT_FLOAT_EQ(v.scale, c.scale);
    EXPECT_FLOAT_EQ(v.offset_x, c.off_x);
    EXPECT_FLOAT_EQ(v.offset_y, c.off_y);
    const auto centre = render::output_to_screen(v, {c.out_w / 2.0f, c.out_h / 2.0f}, 1080, 1920);
    ASSERT_TRUE(centre.has_value());
    // The whole-pixel offset shifts the centre slightly, (960 - 656) / 0.5625 = 540.4, hence the
    // tolerance of 1.
    EXPECT_NEAR(centre->x, 540, 1);
    EXPECT_NEAR(centre->y, 960, 1);
  }
  const auto wide = render::fit_viewport(1920, 1080, 1080, 1920);
  EXPECT_FALSE(render::output_to_screen(wide, {10, 500}, 1080, 1920).has_value());  // on a bar
}

TEST_F(DrawListTest, PngFileHoldsTheFrame) {
  auto list = empty_list();
  list.ui.push_back(image("green", {0, 0, 1080, 1920}));
  const auto path = art.dir() / "frame.png";
  // A quarter of the screen in each direction, so the shape is kept and no bars are needed.
  ASSERT_TRUE(render::render_to_png(list, path, 270, 480, art.dir()).is_ok());
  SDL_Surface* back = IMG_Load(path.string().c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->w, 270);
  EXPECT_EQ(back->h, 480);
  SDL_FreeSurface(back);
  // The parent folders do not exist, so the write must come back as an error.
  EXPECT_FALSE(render::render_to_png(list, art.dir() / "no" / "such" / "dir.png", 10, 10, art.dir())
                   .is_ok());
}

}  // namespace
