// A pour into a bottle of the top row, at the moment its tilt is highest, stays
// inside the play area on phones, tablets and landscape screens: the board's frame
// leaves room above the bottles for the lifted, tilted one, so its mouth never goes
// under the top bar's coin counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "game_screen.h"

namespace render_test {
namespace {

struct PourShape {
  int w, h;
  const char* name;
};
void PrintTo(const PourShape& s, std::ostream* os) {
  *os << s.name;
}

class PourRoom : public GameScreen, public ::testing::WithParamInterface<PourShape> {};

// The screen box of every bottle picture drawn this frame, by its highest point.
struct Extent {
  float top = 1e9f, left = 1e9f, right = -1e9f;
};
Extent bottles_extent(const engine::DrawList& list) {
  std::ifstream f(kGameData / "art/manifest.json");
  const nlohmann::json m = nlohmann::json::parse(f);
  Extent e;
  const engine::Rect& v = list.camera_viewport;
  const float k = v.height / (2 * list.camera_half_height);
  for (const engine::WorldItem& item : list.world) {
    if (item.kind != engine::WorldItem::Kind::sprite || !item.sprite.starts_with("bottle_skin_"))
      continue;
    for (const auto& s : m["sprites"]) {
      if (s["name"] != item.sprite) continue;
      const float w = s["width"].get<float>() / 100, h = s["height"].get<float>() / 100;
      for (engine::Vec2 c : {engine::Vec2{-w / 2, -h / 2}, engine::Vec2{w / 2, -h / 2},
                             engine::Vec2{-w / 2, h / 2}, engine::Vec2{w / 2, h / 2}}) {
        const engine::Vec2 p = item.transform.apply(c);
        const float x = v.x + v.width / 2 + (p.x - list.camera_position.x) * k;
        const float y = v.y + v.height / 2 - (p.y - list.camera_position.y) * k;
        e.top = std::min(e.top, y);
        e.left = std::min(e.left, x);
        e.right = std::max(e.right, x);
      }
    }
  }
  return e;
}

TEST_P(PourRoom, TheHighestTiltOfAPourIntoTheTopRowStaysInsideThePlayArea) {
  const PourShape& shape = GetParam();
  runtime().set_screen_size(shape.w, shape.h);
  // Level 12's first three pours by the solver, then its fourth, into the top row;
  // a tilt is highest 64 frames after the tap on its target (the frame before its
  // layers move).
  run("pref GDPR 1\npref levelvalue1 12\nscreen GamePlay\nwait 1.5\n"
      "tap Board/Grid0/Slot0/Bottle\nframes 2\ntap Board/Grid1/Slot1/Bottle\nwait 4\n"
      "tap Board/Grid1/Slot0/Bottle\nframes 2\ntap Board/Grid1/Slot1/Bottle\nwait 4\n"
      "tap Board/Grid0/Slot2/Bottle\nframes 2\ntap Board/Grid1/Slot1/Bottle\nwait 4\n"
      "tap Board/Grid0/Slot1/Bottle\nframes 2\ntap Board/Grid0/Slot2/Bottle\nframes 64");
  const Extent e = bottles_extent(runtime().draw_list());
  engine::Object* area = runtime().find("Canvas/BoardArea");
  ASSERT_NE(area, nullptr);
  const engine::Rect r = area->local_rect();
  const engine::Vec2 a = area->world_matrix().apply({r.x, r.y});
  const engine::Vec2 b = area->world_matrix().apply({r.x + r.width, r.y + r.height});
  const float area_top = std::min(a.y, b.y);
  ASSERT_LT(e.top, 1e8f) << "no bottle drawn";
  EXPECT_GE(e.top, area_top - 1) << shape.name << ": the tilted bottle reaches " << e.top
                                 << " px, above the play area's top at " << area_top;
  EXPECT_GE(e.left, 0) << shape.name;
  EXPECT_LE(e.right, shape.w) << shape.name;
  std::printf(
      "figure: pour room %s %dx%d: highest bottle point %.0f px below the play area's top\n",
      shape.name, shape.w, shape.h, e.top - area_top);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PourRoom,
                         ::testing::Values(PourShape{720, 1280, "small_phone"},
                                           PourShape{1170, 2532, "phone"},
                                           PourShape{1536, 2048, "tablet"},
                                           PourShape{2532, 1170, "landscape"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace render_test
