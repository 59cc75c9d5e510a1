// Every text the player is meant to read stands out from what it is drawn on by at
// least 4.5:1 (the WCAG AA ratio for body text), on every screen and panel, on a
// phone, a tablet and a landscape screen. The frame is drawn twice, with and
// without its texts: the pixels that differ are a text's glyphs, and the frame
// without texts is what they are drawn on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/button.h"
#include "engine/camera.h"
#include "engine/canvas.h"
#include "engine/strings.h"
#include "engine/text.h"
#include "game_screen.h"
#include "screen_views.h"

namespace render_test {
namespace {

double channel(int v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(Rgb c) {
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}
double contrast(Rgb a, Rgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double kTarget = 4.5;

struct Size {
  int w, h;
  const char* name;
  const char* language = "en";
  float css_ratio = 3;  // its pixels to the CSS pixel
};

// A test name for a size in a language: "phone", "phone_pt_BR".
std::string size_name(const Size& s) {
  std::string name = s.name;
  if (std::string(s.language) != "en") name += std::string("_") + s.language;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

class Contrast : public ScreenWalk, public ::testing::WithParamInterface<Size> {
 protected:
  int below_target_ = 0;

  // Screen boxes of the buttons that cannot be used now: their captions, like any
  // inactive control's, need no contrast.
  std::vector<engine::Rect> unusable_buttons() {
    std::vector<engine::Rect> out;
    const engine::Camera* camera = engine::Camera::main();
    runtime().for_each_object([&](engine::Object& o) {
      const auto* b = o.get_component<engine::Button>();
      if (!b || b->usable() || !o.active_in_hierarchy() || !o.rect().enabled) return;
      const auto* canvas = o.get_component_in_parent<engine::Canvas>();
      const engine::Rect r = o.local_rect();
      float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
      for (engine::Vec2 c : {engine::Vec2{r.x, r.y}, engine::Vec2{r.x + r.width, r.y + r.height}}) {
        engine::Vec2 p = o.world_matrix().apply(c);
        if (canvas && canvas->mode == engine::CanvasMode::camera_space && camera)
          p = camera->world_to_screen({p.x, p.y, 0});
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
      }
      out.push_back({x0, y0, x1 - x0, y1 - y0});
    });
    return out;
  }

  // Checks every readable text of the current frame; returns the lowest ratio seen.
  double check_frame(const std::string& view, int& texts_checked) {
    const engine::DrawList& list = runtime().draw_list();
    engine::DrawList bare = list;
    std::erase_if(bare.ui,
                  [](const engine::UiItem& i) { return i.kind == engine::UiItem::Kind::text; });
    draw(list);
    keep_picture(std::string(GetParam().name) + "_" + view);
    const int w = canvas_->width(), h = canvas_->height();
    std::vector<std::uint32_t> seen_px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        seen_px[static_cast<std::size_t>(y) * w + x] = canvas_->pixel(x, y);
    draw(bare);

    const std::vector<engine::Rect> inactive = unusable_buttons();
    double lowest = 1e9;
    for (std::size_t i = 0; i < list.ui.size(); ++i) {
      const engine::UiItem& t = list.ui[i];
      if (t.kind != engine::UiItem::Kind::text || t.run_count == 0 || t.opacity < 0.5f) continue;
      engine::Rect box = screen_box(list, t);
      if (t.clipped) {
        // Clip rectangles are in the item's space; only screen clips are intersected here.
        if (t.space == engine::DrawSpace::screen) {
          const float x0 = std::max(box.x, t.clip.x), y0 = std::max(box.y, t.clip.y);
          const float x1 = std::min(box.x + box.width, t.clip.x + t.clip.width);
          const float y1 = std::min(box.y + box.height, t.clip.y + t.clip.height);
          box = {x0, y0, x1 - x0, y1 - y0};
        }
      }
      if (box.width < 2 || box.height < 2) continue;
      const engine::Vec2 centre{box.x + box.width / 2, box.y + box.height / 2};
      if (centre.x < 0 || centre.y < 0 || centre.x >= w || centre.y >= h) continue;
      if (covered_later(list, i, box)) continue;
      if (std::any_of(inactive.begin(), inactive.end(),
                      [&](const engine::Rect& b) { return b.contains(centre); }))
        continue;

      std::vector<Rgb> colours;
      for (std::uint32_t r = 0; r < t.run_count; ++r) {
        const engine::TextRun& run = list.runs[t.first_run + r];
        if (!run.text.empty()) colours.push_back(rgb_of(run.color));
      }
      std::vector<double> ratios;
      const int x0 = std::max(0, static_cast<int>(box.x)),
                x1 = std::min(w, static_cast<int>(box.x + box.width) + 1);
      const int y0 = std::max(0, static_cast<int>(box.y)),
                y1 = std::min(h, static_cast<int>(box.y + box.height) + 1);
      // A glyph's core is where the text changed the picture most: at least 90 apart,
      // or half the largest change for a text close to what it stands on, so a caption
      // nearly the colour of its bar is measured, not passed over as unseen.
      int largest = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          largest = std::max(largest, distance(rgb_of(seen_px[static_cast<std::size_t>(y) * w + x]),
                                               rgb_of(canvas_->pixel(x, y))));
      if (largest < 12) continue;  // nothing of it shows (spaces, or wholly covered)
      const int core = std::min(90, largest / 2);
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const Rgb under = rgb_of(canvas_->pixel(x, y));
          const Rgb seen = rgb_of(seen_px[static_cast<std::size_t>(y) * w + x]);
          if (distance(seen, under) < core) continue;  // not a glyph's core
          Rgb ink = colours.empty() ? seen : colours[0];
          for (const Rgb& c : colours)
            if (distance(c, seen) < distance(ink, seen)) ink = c;
          ratios.push_back(contrast(ink, under));
        }
      if (ratios.size() < 6) continue;
      ++texts_checked;
      // The tenth percentile: the worst of what the glyphs stand on, less stray edges.
      std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 10, ratios.end());
      const double ratio = ratios[ratios.size() / 10];
      lowest = std::min(lowest, ratio);
      std::string text;
      for (std::uint32_t r = 0; r < t.run_count; ++r) text += list.runs[t.first_run + r].text;
      if (ratio < kTarget) ++below_target_;
      EXPECT_GE(ratio, kTarget) << GetParam().name << ", " << view << ": \"" << text << "\" at "
                                << static_cast<int>(box.x) << "," << static_cast<int>(box.y)
                                << " ratio " << ratio;
    }
    return lowest;
  }
};

TEST_P(Contrast, EveryTextOnEveryScreenStandsOutFromWhatItIsDrawnOn) {
  resize(GetParam().w, GetParam().h, GetParam().css_ratio);
  ASSERT_TRUE(engine::apply_language(GetParam().language)) << GetParam().language;
  double lowest = 1e9;
  int texts = 0;
  for (const View& v : views()) {
    SCOPED_TRACE(v.name);
    open(v, GetParam().w, GetParam().h);
    lowest = std::min(lowest, check_frame(v.name, texts));
  }
  EXPECT_GT(texts, 100);
  std::printf(
      "figure: %s %s %dx%d: %d texts on %zu screens and panels, %d below 4.5:1, lowest "
      "contrast %.2f:1 (target >= 4.5:1)\n",
      GetParam().language, GetParam().name, GetParam().w, GetParam().h, texts, views().size(),
      below_target_, lowest);
}

INSTANTIATE_TEST_SUITE_P(Screens, Contrast,
                         ::testing::Values(Size{1170, 2532, "phone"}, Size{1536, 2048, "tablet", "en", 2},
                                           Size{2532, 1170, "landscape"}),
                         [](const auto& info) { return size_name(info.param); });

// Every other language on the phone: their texts are drawn where the English ones are,
// so what they stand on is the same, but their glyphs and sizes are not.
INSTANTIATE_TEST_SUITE_P(
    Languages, Contrast,
    ::testing::Values(Size{1170, 2532, "phone", "ja"}, Size{1170, 2532, "phone", "de"},
                      Size{1170, 2532, "phone", "es"}, Size{1170, 2532, "phone", "fr"},
                      Size{1170, 2532, "phone", "it"}, Size{1170, 2532, "phone", "pt-BR"},
                      Size{1170, 2532, "phone", "ru"}, Size{1170, 2532, "phone", "tr"},
                      Size{1170, 2532, "phone", "ar"}, Size{1170, 2532, "phone", "hi"},
                      Size{1170, 2532, "phone", "ko"}, Size{1170, 2532, "phone", "zh-Hans"},
                      Size{1170, 2532, "phone", "zh-Hant"}, Size{1170, 2532, "phone", "id"}),
    [](const auto& info) { return size_name(info.param); });

}  // namespace
}  // namespace render_test
