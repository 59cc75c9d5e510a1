// The real gameplay screen drawn by the software renderer: every bottle of a known level
// shows its layers in their colours at their heights in every skin, a bottle tilted in
// mid-pour keeps a level surface, and filling a bottle throws confetti over its cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/sprite_renderer.h"
#include "game_screen.h"

namespace render_test {
namespace {

class GameplayRender : public GameScreen {
 protected:
  void open_level(int level, int skin) {
    run("pref bottlevalue " + std::to_string(skin) + "\npref levelvalue1 " + std::to_string(level) +
        "\nscreen GamePlay\nwait 1");
    ASSERT_EQ(runtime().screen_name(), "GamePlay");
    // A new player is first shown how to play, over the board.
    if (engine::Object* help = runtime().find("Canvas/HowToPlay")) help->set_active(false);
    run("frames 1");
  }
  // The list without the liquid of the given bottles (all of them when empty).
  engine::DrawList without_liquid(const std::vector<const engine::SpriteRenderer*>& only = {}) {
    engine::DrawList list = runtime().draw_list();
    std::vector<engine::Vec2> skip;
    for (auto* b : bottles()) {
      const engine::SpriteRenderer* mask = b->bottlemaskobject;
      if (only.empty() || std::find(only.begin(), only.end(), mask) != only.end()) {
        const engine::Mat2D m = mask->object().world_matrix();
        skip.push_back({m.tx, m.ty});
      }
    }
    std::erase_if(list.world, [&](const engine::WorldItem& item) {
      if (item.shader != "liquid") return false;
      return std::any_of(skip.begin(), skip.end(), [&](engine::Vec2 p) {
        return std::hypot(p.x - item.transform.tx, p.y - item.transform.ty) < 1e-3f;
      });
    });
    return list;
  }
};

TEST_F(GameplayRender, EveryBottleShowsItsLayersInTheirColoursAtTheirHeightsInEverySkin) {
  for (int skin = 0; skin <= 10; ++skin) {
    SCOPED_TRACE("skin " + std::to_string(skin));
    open_level(12, skin);
    const auto board = bottles();
    ASSERT_EQ(board.size(), 6u);
    // The level's colours: a layer must look like its own colour more than any other.
    std::vector<engine::Color> palette;
    for (auto* b : board)
      for (int i = 0; i < b->numberofcolorsinbottle; ++i)
        if (std::find(palette.begin(), palette.end(), b->bottlecolors[i]) == palette.end())
          palette.push_back(b->bottlecolors[i]);
    ASSERT_GE(palette.size(), 3u);

    const auto [bottom, top] = liquid_span(skin);
    engine::DrawList dry = without_liquid();
    draw(dry);
    std::map<std::pair<int, int>, Rgb> empty_look;
    std::vector<std::pair<decant::Bottlecontroller*, int>> points;
    for (auto* b : board)
      for (int layer = 0; layer < 4; ++layer) {
        const engine::Vec2 p = on_screen(*b, {0, bottom + (top - bottom) * (layer + 0.5f) / 4.0f});
        empty_look[{static_cast<int>(p.x), static_cast<int>(p.y)}] = median_around(p);
        points.push_back({b, layer});
      }
    draw();
    keep_picture("skin_" + std::to_string(skin));
    int filled_layers = 0;
    for (auto [b, layer] : points) {
      SCOPED_TRACE(b->object().path() + " layer " + std::to_string(layer));
      const engine::Vec2 p = on_screen(*b, {0, bottom + (top - bottom) * (layer + 0.5f) / 4.0f});
      const Rgb seen = median_around(p);
      if (layer >= b->numberofcolorsinbottle) {
        // Above the liquid the picture is what it is with no liquid at all.
        EXPECT_LE(distance(seen, empty_look[{static_cast<int>(p.x), static_cast<int>(p.y)}]), 6);
        continue;
      }
      ++filled_layers;
      const engine::Color want = b->bottlecolors[layer];
      const auto nearest = std::min_element(
          palette.begin(), palette.end(), [&](const engine::Color& x, const engine::Color& y) {
            return distance(seen, rgb_of(x)) < distance(seen, rgb_of(y));
          });
      EXPECT_EQ(*nearest, want) << "seen " << seen.r << "," << seen.g << "," << seen.b;
      EXPECT_LE(distance(seen, rgb_of(want)), 110);
    }
    EXPECT_GE(filled_layers, 12);
  }
}

TEST_F(GameplayRender, ATiltedBottleInMidPourKeepsALevelSurface) {
  open_level(12, 0);
  decant::Bottlecontroller* source =
      runtime().find("Board/Grid0/Slot1/Bottle")->get_component<decant::Bottlecontroller>();
  ASSERT_NE(source, nullptr);
  run("tap Board/Grid0/Slot1/Bottle\nframes 2\ntap Board/Grid1/Slot1/Bottle");
  // Step until the source leans well over, on its way to the pour angle.
  for (int i = 0; i < 240 && std::fabs(source->object().rotation()) < 35; ++i) frame();
  const float lean = std::fabs(source->object().rotation());
  ASSERT_GE(lean, 35.0f);
  ASSERT_LE(lean, 80.0f);

  // The source's liquid is where the two pictures differ.
  draw(without_liquid({source->bottlemaskobject}));
  std::vector<std::uint32_t> dry(1080 * 1920);
  for (int y = 0; y < 1920; ++y)
    for (int x = 0; x < 1080; ++x) dry[y * 1080 + x] = canvas_->pixel(x, y);
  draw(runtime().draw_list());
  keep_picture("mid_pour");
  std::vector<int> top_of_column(1080, -1);
  int x0 = 1080, x1 = -1;
  for (int x = 0; x < 1080; ++x)
    for (int y = 0; y < 1920; ++y)
      if (distance(rgb_of(canvas_->pixel(x, y)), rgb_of(dry[y * 1080 + x])) > 30) {
        top_of_column[x] = y;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        break;
      }
  ASSERT_GT(x1 - x0, 60) << "the tilted liquid spans a good width";

  // The surface: the longest run of neighbouring columns whose liquid starts on one row.
  int best = 0, run_length = 0, run_row = -1;
  for (int x = x0; x <= x1; ++x) {
    const int y = top_of_column[x];
    if (y >= 0 && run_row >= 0 && std::abs(y - run_row) <= 1) {
      ++run_length;
    } else {
      run_length = y >= 0 ? 1 : 0;
      run_row = y;
    }
    best = std::max(best, run_length);
  }
  // Tilted with the bottle the top edge would slope by tan(lean): about one row a column.
  EXPECT_GE(best, 30) << "no level surface across the tilted liquid (lean " << lean << ")";
}

TEST_F(GameplayRender, FillingABottleThrowsConfettiOverItsCapForAboutASecond) {
  open_level(1, 0);
  // Level 1's solution; the pour that fills a bottle shows its cap.
  const char* pours[][2] = {{"Board/Grid0/Slot0/Bottle", "Board/Grid0/Slot2/Bottle"},
                            {"Board/Grid0/Slot1/Bottle", "Board/Grid0/Slot2/Bottle"},
                            {"Board/Grid0/Slot1/Bottle", "Board/Grid0/Slot0/Bottle"},
                            {"Board/Grid0/Slot1/Bottle", "Board/Grid0/Slot2/Bottle"}};
  engine::Object* cap = nullptr;
  for (const auto& pour : pours) {
    run(std::string("tap ") + pour[0] + "\nframes 2\ntap " + pour[1]);
    for (int i = 0; i < 200 && !cap; ++i) {
      frame();
      for (auto* b : bottles())
        if (b->filledCapAnim && b->filledCapAnim->active_self()) cap = b->filledCapAnim;
    }
    if (cap) break;
    run("wait 2");
  }
  ASSERT_NE(cap, nullptr) << "no bottle filled";
  ASSERT_EQ(confetti_.running(), 1u);

  run("wait 0.3");
  const engine::Mat2D m = cap->world_matrix();
  const engine::Vec2 at = engine::Camera::main()->world_to_screen({m.tx, m.ty, 0});
  auto changed_pixels = [&](int& above) {
    std::vector<std::uint32_t> plain(1080 * 1920);
    draw(runtime().draw_list());
    for (int y = 0; y < 1920; ++y)
      for (int x = 0; x < 1080; ++x) plain[y * 1080 + x] = canvas_->pixel(x, y);
    draw();
    int changed = 0;
    above = 0;
    for (int y = 0; y < 1920; ++y)
      for (int x = 0; x < 1080; ++x)
        if (canvas_->pixel(x, y) != plain[y * 1080 + x]) {
          ++changed;
          EXPECT_LT(std::hypot(x - at.x, y - at.y), 400.0f) << "confetti far from the cap";
          if (y < at.y) ++above;
        }
    return changed;
  };
  int above = 0;
  const int shown = changed_pixels(above);
  EXPECT_GT(shown, 2000) << "the burst is drawn";
  EXPECT_GT(above, shown / 2) << "mostly above the cap";

  keep_picture("confetti");

  run("wait 0.8");
  EXPECT_TRUE(confetti_.empty());
  EXPECT_EQ(changed_pixels(above), 0) << "gone after about a second";
}

}  // namespace
}  // namespace render_test
