// The pour stream as drawn: from the pouring bottle's mouth straight down to the liquid
// surface of the target, following the surface as it rises. The surface is worked out
// here from the art manifest's liquid span and the liquid shader's reading of
// "_fillamount" and "_Size", not from the bottle's own helper.
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "board_fixture.h"
#include "engine/draw_list.h"
#include "engine/object.h"
#include "engine/sprite_renderer.h"
#include "puzzle/BottleEditor.h"

namespace decant::testing {
namespace {

struct Span {
  float bottom = 0, top = 0;  // pixels from the pivot, y up
};

// The liquid span of each mask sprite, as the art generator measured it.
std::map<std::string, Span> liquid_spans() {
  std::ifstream in(std::filesystem::path(DECANT_DATA_DIR) / "art" / "manifest.json");
  const nlohmann::json manifest = nlohmann::json::parse(in);
  std::map<std::string, Span> spans;
  for (const auto& sprite : manifest["sprites"]) {
    const std::string name = sprite["name"];
    if (!sprite.contains("liquid") || name.rfind("bottle_skin_", 0) != 0) continue;
    spans["bottle_mask_" + name.substr(12)] = {sprite["liquid"]["bottom"], sprite["liquid"]["top"]};
  }
  return spans;
}

class StreamTest : public BoardTest {
 protected:
  // The end of the drawn stream, when one is drawn this frame.
  std::optional<engine::Vec2> stream_end() const {
    const engine::DrawList& list = runtime->draw_list();
    for (const auto& item : list.world)
      if (item.kind == engine::WorldItem::Kind::line && item.point_count >= 2)
        return list.points[item.first_point + item.point_count - 1].xy();
    return std::nullopt;
  }
  std::optional<engine::Vec2> stream_start() const {
    const engine::DrawList& list = runtime->draw_list();
    for (const auto& item : list.world)
      if (item.kind == engine::WorldItem::Kind::line && item.point_count >= 2)
        return list.points[item.first_point].xy();
    return std::nullopt;
  }

  // Where the target's liquid surface is drawn now, in world units.
  engine::Vec2 surface_of(const Bottlecontroller& target) const {
    const engine::SpriteRenderer& mask = *target.bottlemaskobject;
    const Span span = spans_.at(mask.sprite.name);
    const float fill = mask.material.get_float("_fillamount");
    const float size = mask.material.get_float("_Size", 1.0f);
    const float level = std::clamp(fill / size, 0.0f, 1.0f);
    const float y = (span.bottom + level * (span.top - span.bottom)) / 100.0f;
    return mask.object().world_matrix().apply({0, y});
  }

  std::map<std::string, Span> spans_ = liquid_spans();
};

TEST_F(StreamTest, TheStreamEndsOnTheTargetsRisingSurfaceEveryFrameOfThePour) {
  struct Case {
    const char* name;
    std::vector<std::string> bottles;
    int source, target, skin;
  };
  // Empty and part-full targets, pours to the right and to the left, across the two
  // grids, and a skin whose liquid stands higher in the glass.
  const Case cases[] = {
      {"into an empty bottle on the right", {"ABBB", "", "C"}, 0, 1, 0},
      {"onto three layers on the left", {"CCB", "BB", "A"}, 1, 0, 0},
      {"from the second grid up", {"AB", "CD", "", "CB", "DA"}, 4, 2, 0},
      {"into skin 8", {"ABBB", "", "C"}, 0, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doubles.prefs.set_int("bottlevalue", c.skin);
    load({{c.bottles, 1}});
    Bottlecontroller& target = bottle(c.target);
    const float base = target.object().position().y;
    tap_bottle(c.source);
    tap_bottle(c.target);
    ASSERT_TRUE(bottle(c.source).is_pouring());
    int drawn = 0;
    float lowest = 1e9f, highest = -1e9f;
    for (int frame = 0; frame < 600 && bottle(c.source).is_pouring(); ++frame) {
      frames(1);
      const auto end = stream_end();
      if (!end) continue;
      ++drawn;
      const engine::Vec2 surface = surface_of(target);
      EXPECT_NEAR(end->y, surface.y, 0.02f) << "frame " << frame;
      EXPECT_GT(end->y, base) << "frame " << frame;  // never below the target's bottom
      // Straight down from the mouth, into the target's glass.
      ASSERT_TRUE(stream_start());
      EXPECT_NEAR(end->x, stream_start()->x, 1e-4f);
      EXPECT_LT(std::abs(end->x - target.object().position().x), 0.5f) << "frame " << frame;
      lowest = std::min(lowest, end->y);
      highest = std::max(highest, end->y);
    }
    EXPECT_GT(drawn, 3);
    // The surface rose while the stream fell on it.
    EXPECT_GT(highest - lowest, 0.1f);
    EXPECT_FALSE(stream_end());
  }
}

TEST_F(StreamTest, EverySkinTemplateCarriesTheLiquidSpanOfItsArt) {
  engine::Object* catalogue = runtime->instantiate(engine::TemplateRef{"BottleEditor"});
  ASSERT_NE(catalogue, nullptr);
  for (const auto& skin : catalogue->get_component<BottleEditor>()->Bottles) {
    SCOPED_TRACE(skin.name);
    engine::Object* o = runtime->instantiate(skin);
    ASSERT_NE(o, nullptr);
    const Bottlecontroller& b = *o->get_component<Bottlecontroller>();
    ASSERT_TRUE(spans_.count(b.bottlemaskobject->sprite.name));
    const Span span = spans_.at(b.bottlemaskobject->sprite.name);
    EXPECT_NEAR(b.liquid_bottom, span.bottom / 100.0f, 1e-4f);
    EXPECT_NEAR(b.liquid_top, span.top / 100.0f, 1e-4f);
    o->destroy();
  }
}

}  // namespace
}  // namespace decant::testing
