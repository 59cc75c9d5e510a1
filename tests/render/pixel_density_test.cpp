// Pictures are drawn from art of the density of the screen they are shown on: at the
// six phone and tablet shapes the browser test plays, at pixel ratios 1, 2, 2.625 and
// 3, no pixel of a bottle's glass, liquid mask or cap, nor of any other picture drawn
// at more than one density (the coin, the logo, the switches, the level buttons, the
// wheel's hub; on the tablet up to 2.625), is drawn more than kMostEnlargement times
// enlarged: on the board (the
// fewest bottles, the largest ones), mid-pour, on the main menu, its settings, the
// wheel's page, the shop and the level grid. The figures are the drawer's own, from
// the frames it drew. The art that is still enlarged more is printed, not checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>

#include "render/screenshot.h"
#include "render/sprite_cache.h"
#include "screen_views.h"

namespace render_test {
namespace {

struct Shape {
  int css_w, css_h;
  const char* name;
};
const Shape kShapes[] = {{360, 640, "360x640"},  {390, 844, "390x844"},   {412, 915, "412x915"},
                         {430, 932, "430x932"},  {768, 1024, "768x1024"}, {844, 390, "844x390"}};
const float kRatios[] = {1, 2, 2.625f, 3};

void PrintTo(const Shape& s, std::ostream* os) {
  *os << s.name;
}

// A sprite's family: its name without the skin's number ("bottle_skin_3" -> "bottle_skin").
std::string family(const std::string& sprite) {
  const std::size_t cut = sprite.find_last_of('_');
  const bool numbered = cut != std::string::npos && cut + 1 < sprite.size() &&
                        std::all_of(sprite.begin() + static_cast<long>(cut) + 1, sprite.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
  return numbered ? sprite.substr(0, cut) : sprite;
}

class PixelDensity : public ScreenWalk, public ::testing::WithParamInterface<Shape> {};

TEST_P(PixelDensity, NoPictureDrawnAtSeveralDensitiesIsEnlargedPastAQuarter) {
  const Shape& shape = GetParam();
  // Level 1 has the fewest bottles, which the board's frame then shows largest; level
  // 12 fills the board; its first pour is caught at its highest tilt; the shop shows
  // every skin.
  const char* const scenes[] = {
      "pref GDPR 1\npref levelvalue1 1\nscreen GamePlay\nwait 1",
      "pref levelvalue1 12\nscreen GamePlay\nwait 1.5\ntap Board/Grid0/Slot0/Bottle\nframes 2\n"
      "tap Board/Grid1/Slot1/Bottle\nframes 64",
      "screen MainMenu\nwait 1.5",
      "screen MainMenu\nwait 1.5\ntap Canvas/SettingsCorner/SettingsButton\nwait 1.5",
      "screen MainMenu\nwait 1.5\ntap Canvas/LeftColumn/SpinButton\nwait 1.5",
      "screen MainMenu\nwait 1.5\ntap Canvas/BottomBar/ShopButton\nwait 1.5",
      "screen LevelSelection\nwait 1.5",
  };
  for (const float ratio : kRatios) {
    const int w = static_cast<int>(std::lround(shape.css_w * ratio));
    const int h = static_cast<int>(std::lround(shape.css_h * ratio));
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    runtime().set_screen_size(w, h);
    render::SoftwareCanvas canvas(w, h, kGameData / "art");
    ASSERT_TRUE(canvas.ok());
    std::map<std::string, float> worst;  // by family
    std::map<std::string, bool> dense;   // whether the family has denser pictures
    for (const char* scene : scenes) {
      run(scene);
      canvas.draw(runtime().draw_list());
      for (const auto& [sprite, enlarged] : canvas.drawer().enlargements()) {
        float& most = worst[family(sprite)];
        most = std::max(most, enlarged);
        const render::SpriteInfo* info = canvas.sprites().info(sprite);
        dense[family(sprite)] = info && !info->densities.empty();
      }
    }
    run("pref-del resumeBoard");
    // The backgrounds are soft gradients and clouds, drawn a quarter of the screen's
    // size: enlarging them shows nothing.
    std::string checked, others;
    for (const auto& [name, enlarged] : worst) {
      char figure[96];
      std::snprintf(figure, sizeof figure, " %s %.2f", name.c_str(), enlarged);
      if (dense[name]) {
        checked += figure;
        // No tablet has a pixel ratio of 3 (2 to 2.25): there only the bottles, the
        // point of the game, are held to it, and the interface's figures printed.
        const bool held = name.starts_with("bottle_") || shape.css_w < 600 || ratio < 2.9f;
        if (!held && enlarged > render::kMostEnlargement) checked += " (over)";
        if (held) {
          EXPECT_LE(enlarged, render::kMostEnlargement + 1e-3f)
              << name << " drawn " << enlarged << " times enlarged at " << w << "x" << h;
        }
      } else if (enlarged > render::kMostEnlargement && !name.starts_with("background")) {
        others += figure;
      }
    }
    for (const char* wanted : {"bottle_skin", "bottle_mask", "icon_coin", "logo"})
      EXPECT_TRUE(dense[wanted]) << wanted << " not drawn, or from one density only";
    std::printf("figure: pixel density %s at %.3g (%dx%d): drawn at most%s times their pixels "
                "(target <= %.2f); art of one density over it:%s\n",
                shape.name, ratio, w, h, checked.c_str(), render::kMostEnlargement,
                others.empty() ? " none" : others.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PixelDensity, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// The drawer's choice among a sprite's pictures: its own up to a quarter enlarged, then
// the least dense that stays within it, and the densest past them all.
TEST(PixelDensityChoice, TheLeastDensePictureThatKeepsTheEnlargementWithinAQuarter) {
  render::SpriteCache art(kGameData / "art");
  const struct {
    float enlargement;
    const char* drawn;
  } cases[] = {{0.3f, "bottle_skin_4"},      {1.0f, "bottle_skin_4"},
               {1.25f, "bottle_skin_4"},     {1.3f, "bottle_skin_4@150"},
               {1.8f, "bottle_skin_4@150"},  {4.0f, "bottle_skin_4@150"}};
  for (const auto& c : cases)
    EXPECT_EQ(art.fitting("bottle_skin_4", c.enlargement), c.drawn) << c.enlargement;
  // A picture without denser ones, and a name the art does not know, stay themselves.
  EXPECT_EQ(art.fitting("panel", 3.0f), "panel");
  EXPECT_EQ(art.fitting("no_such_picture", 3.0f), "no_such_picture");
  // The denser pictures stand where their sprite does: same size in world units.
  const render::SpriteInfo* base = art.info("bottle_mask_4");
  const render::SpriteInfo* dense = art.info("bottle_mask_4@150");
  ASSERT_TRUE(base && dense);
  EXPECT_FLOAT_EQ(base->width / base->pixels_per_unit, dense->width / dense->pixels_per_unit);
  EXPECT_FLOAT_EQ(base->height / base->pixels_per_unit, dense->height / dense->pixels_per_unit);
  EXPECT_EQ(base->pivot_x, dense->pivot_x);
  EXPECT_EQ(base->pivot_y, dense->pivot_y);
}

}  // namespace
}  // namespace render_test
