// The skin templates agree with the pour animation: a source left with r layers rests
// at fillamounts[r] after tilting either way, the tube template is empty, tilts end.
#include <cmath>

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
    EXPECT_EQ(b.numberofcolorsinbottle, 0);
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

}  // namespace
}  // namespace decant::testing
