// The skin templates agree with the pour animation: a source left with r layers rests
// at fillamounts[r] after tilting either way, the tube template is empty, tilts end.
// A stored skin the catalogue does not hold still builds a playable board.
#include <cmath>

#include "engine/sprite_renderer.h"

#include "board_fixture.h"
#include "engine/object.h"
#include "puzzle/BottleEditor.h"

namespace decant::testing {
namespace {

class SkinTest : public BoardTest {};

TEST_F(SkinTest, EverySkinIsConsistentWithThePourAnimation) {
  engine::Object* catalogue = runtime->instantiate(engine::TemplateRef{"BottleEditor"});
  ASSERT_NE(catalogue, nullptr);
  const auto skins = catalogue->get_component<BottleEditor>()->Bottles;
  ASSERT_GE(skins.size(), 7u);
  for (const auto& skin : skins) {
    SCOPED_TRACE(skin.name);
    engine::Object* o = runtime->instantiate(skin);
    ASSERT_NE(o, nullptr);
    const auto& b = *o->get_component<Bottlecontroller>();
    EXPECT_EQ(b.numberofcolorsinbottle(), 0);
    ASSERT_GE(b.fillamounts.size(), 5u);
    ASSERT_GE(b.rotationvalues.size(), 4u);
    ASSERT_NE(b.bottlemaskobject, nullptr);
    ASSERT_NE(b.leftrotationpoint, nullptr);
    ASSERT_NE(b.rightrotationpoint, nullptr);
    ASSERT_NE(b.filledCapAnim, nullptr);
    EXPECT_FALSE(b.filledCapAnim->active_self());
    for (int r = 0; r < 4; ++r) {
      const float angle = b.rotationvalues[3 - r];
      EXPECT_NEAR(b.fillamountcurve(angle), b.fillamounts[r], 1e-5) << r;
      EXPECT_NEAR(b.fillamountcurve(-angle), b.fillamounts[r], 1e-5) << r;
    }
    EXPECT_NEAR(b.fillamountcurve(0), b.fillamounts[4], 1e-5);
    // Tilting always progresses, and a whole pour fits in the three seconds scripts wait.
    float slowest = 1e9f;
    for (float a = -95; a <= 95; a += 1) {
      slowest = std::min(slowest, b.rotationspeedmultiplayer(a));
      EXPECT_NEAR(b.ScaleandrotateMultiplayer(a), b.ScaleandrotateMultiplayer(-a), 1e-5);
    }
    EXPECT_GT(slowest, 0.5f);
    const float pour_seconds = 2 / b.movingspeed + b.timetorotate / slowest + b.timetorotate;
    EXPECT_LT(pour_seconds, 2.9f);
    o->destroy();
  }
}

TEST_F(SkinTest, AStoredSkinOutsideTheCatalogueBuildsThePlayableBoardInTheFirstSkin) {
  engine::Object* catalogue = runtime->instantiate(engine::TemplateRef{"BottleEditor"});
  ASSERT_NE(catalogue, nullptr);
  const auto skins = catalogue->get_component<BottleEditor>()->Bottles;
  catalogue->destroy();
  engine::Object* first = runtime->instantiate(skins.at(0));
  ASSERT_NE(first, nullptr);
  const std::string first_glass =
      first->get_component<Bottlecontroller>()->bottle_image()->sprite.name;
  first->destroy();

  for (const int stored : {-1, static_cast<int>(skins.size()), 1000}) {
    SCOPED_TRACE(stored);
    doubles.prefs.set_int("bottlevalue", stored);
    load({{{"AB", "BA", ""}, 2}});
    ASSERT_FALSE(board().build_failed());
    ASSERT_EQ(bottles().size(), 3u);
    EXPECT_EQ(bottle(0).bottle_image()->sprite.name, first_glass);
    // The stored choice is left for the shop to correct; the board only plays in skin 0.
    EXPECT_EQ(doubles.prefs.get_int("bottlevalue"), stored);
    tap_bottle(0);
    frames(2);
    EXPECT_TRUE(bottle(0).Selected);
    tap_bottle(2);
    EXPECT_TRUE(settle());
    EXPECT_EQ(stack(2), "B");
    board().Addcube();
    EXPECT_EQ(bottles().size(), 4u);
  }
}

}  // namespace
}  // namespace decant::testing
