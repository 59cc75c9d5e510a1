// The level grid on phones, tablets and landscape screens: as many columns as the
// width holds, standing in the middle of it, so no shape leaves a wide empty band
// on one side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>

#include "game_screen.h"

namespace render_test {
namespace {

struct GridShape {
  int w, h;
  const char* name;
};
void PrintTo(const GridShape& s, std::ostream* os) {
  *os << s.name;
}

class LevelGrid : public GameScreen, public ::testing::WithParamInterface<GridShape> {};

// The screen box of an interface object in an overlay canvas.
engine::Rect box_of(const engine::Object& o) {
  const engine::Rect r = o.local_rect();
  const engine::Vec2 a = o.world_matrix().apply({r.x, r.y});
  const engine::Vec2 b = o.world_matrix().apply({r.x + r.width, r.y + r.height});
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

TEST_P(LevelGrid, ColumnsFillTheWidthAndStandInItsMiddle) {
  const GridShape& shape = GetParam();
  runtime().set_screen_size(shape.w, shape.h);
  run("screen LevelSelection\nwait 1.6");
  engine::Object* scroll = runtime().find("Canvas/Panel/Scroll");
  engine::Object* content = runtime().find("Canvas/Panel/Scroll/Content");
  ASSERT_NE(scroll, nullptr);
  ASSERT_NE(content, nullptr);
  const engine::Rect view = box_of(*scroll);
  std::set<int> columns;
  float left = 1e9f, right = -1e9f, cell = 0;
  for (const auto& child : content->children()) {
    if (!child->active_self()) continue;
    const engine::Rect b = box_of(*child);
    columns.insert(static_cast<int>(std::lround(b.x)));
    left = std::min(left, b.x);
    right = std::max(right, b.x + b.width);
    cell = b.width;
  }
  ASSERT_GE(columns.size(), 4u);
  const float spare_left = left - view.x, spare_right = view.x + view.width - right;
  // In the middle, to a pixel or two of rounding.
  EXPECT_NEAR(spare_left, spare_right, 2.0f) << shape.name;
  // And no room left for another column: less than a cell and its gap beside the
  // padding (cells of 200 units, gaps and padding of 44).
  EXPECT_LT(spare_left + spare_right, cell * (200 + 44 + 2 * 44) / 200.0f) << shape.name;
  std::printf("figure: level grid %s %dx%d: %zu columns, %.0f %% of the width empty\n", shape.name,
              shape.w, shape.h, columns.size(), 100 * (spare_left + spare_right) / view.width);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LevelGrid,
                         ::testing::Values(GridShape{1170, 2532, "phone"},
                                           GridShape{1536, 2048, "tablet"},
                                           GridShape{2048, 1536, "tablet_landscape"},
                                           GridShape{2532, 1170, "landscape"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace render_test
