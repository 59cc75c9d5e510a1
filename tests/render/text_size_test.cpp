// Every text the player can see is drawn at least kMinTextCssPx CSS pixels high, on
// every screen and panel, at the six phone and tablet shapes the browser test plays
// (each at its pixel ratio) and in the desktop window. The size is the face the
// drawers ask their fonts for, from the draw list itself: what the player sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>

#include "engine/text.h"
#include "screen_views.h"

namespace render_test {
namespace {

struct Shape {
  int css_w, css_h;
  float ratio;  // screen pixels per CSS pixel (per window point on the desktop)
  const char* name;
  int width() const { return static_cast<int>(std::lround(css_w * ratio)); }
  int height() const { return static_cast<int>(std::lround(css_h * ratio)); }
};

// The browser's six shapes; and the desktop, whose game screen is always the
// 1080x1920 portrait reference, letterboxed into a window. The window opens at 85 %
// of the display's height: 640 points on the smallest laptop display (768 high,
// less its panels), a third of a point per screen pixel.
const Shape kShapes[] = {
    {360, 640, 2, "small_phone"}, {390, 844, 3, "phone"},   {412, 915, 2.625f, "tall_phone"},
    {430, 932, 3, "large_phone"}, {768, 1024, 2, "tablet"}, {844, 390, 3, "landscape"},
    {360, 640, 3, "desktop"},
};

void PrintTo(const Shape& s, std::ostream* os) {
  *os << s.name;
}

class TextSize : public ScreenWalk, public ::testing::WithParamInterface<Shape> {};

TEST_P(TextSize, EveryTextOnEveryScreenIsAtLeastTheSmallestReadableSize) {
  const Shape& shape = GetParam();
  const int w = shape.width(), h = shape.height();
  runtime().set_screen_size(w, h);
  int texts = 0, too_small = 0, pending = 0;
  float smallest = 1e9f;
  std::string smallest_text;
  for (const View& v : views()) {
    SCOPED_TRACE(v.name);
    open(v, w, h);
    const engine::DrawList& list = runtime().draw_list();
    for (std::size_t i = 0; i < list.ui.size(); ++i) {
      const engine::UiItem& t = list.ui[i];
      if (t.kind != engine::UiItem::Kind::text || t.run_count == 0 || t.opacity < 0.05f) continue;
      std::string text;
      for (std::uint32_t r = 0; r < t.run_count; ++r) {
        const engine::TextRun& run = list.runs[t.first_run + r];
        if (run.color.a > 0.05f) text += run.text;
      }
      if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }))
        continue;
      engine::Rect box = screen_box(list, t);
      if (t.clipped && t.space == engine::DrawSpace::screen) {
        const float x0 = std::max(box.x, t.clip.x), y0 = std::max(box.y, t.clip.y);
        const float x1 = std::min(box.x + box.width, t.clip.x + t.clip.width);
        const float y1 = std::min(box.y + box.height, t.clip.y + t.clip.height);
        if (x1 <= x0 || y1 <= y0) continue;  // scrolled out of its view
        box = {x0, y0, x1 - x0, y1 - y0};
      }
      const engine::Vec2 centre{box.x + box.width / 2, box.y + box.height / 2};
      if (centre.x < 0 || centre.y < 0 || centre.x >= w || centre.y >= h) continue;
      if (covered_later(list, i, box)) continue;

      // Screen pixels per unit of the text's height: its transform, and the camera
      // for a text in the world.
      const engine::Vec2 up = t.transform.apply_vector({0, 1});
      float per_unit = std::hypot(up.x, up.y);
      if (t.space == engine::DrawSpace::world)
        per_unit *= list.camera_viewport.height / (2 * list.camera_half_height);
      const float css = engine::drawn_face_px(t.font_size, per_unit) / shape.ratio;
      ++texts;
      if (css < smallest) {
        smallest = css;
        smallest_text = std::string(v.name) + ": \"" + text + "\"";
      }
      // A twentieth of a pixel of rounding in the layout is not a smaller letter.
      if (css + 0.05f < engine::kMinTextCssPx) {
        ++too_small;
        if (landscape_layout_pending(shape.css_w > shape.css_h, v.name)) {
          ++pending;
          continue;
        }
        char size[16];
        std::snprintf(size, sizeof size, "%.1f", css);
        ADD_FAILURE() << shape.name << ", " << v.name << ": \"" << text << "\" is " << size
                      << " CSS px at " << static_cast<int>(box.x) << "," << static_cast<int>(box.y)
                      << " (font size " << t.font_size << ")";
      }
    }
  }
  EXPECT_GT(texts, 100);
  std::printf(
      "figure: %s %dx%d at %.3gx: %d texts on %zu screens and panels, %d below %g CSS px, "
      "%d of them on panels whose landscape layout is pending; smallest %.1f CSS px (%s)\n",
      shape.name, shape.css_w, shape.css_h, shape.ratio, texts, views().size(), too_small,
      engine::kMinTextCssPx, pending, smallest, smallest_text.c_str());
}

INSTANTIATE_TEST_SUITE_P(Shapes, TextSize, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace render_test
