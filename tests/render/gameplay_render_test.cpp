// The real gameplay screen drawn by the software renderer: every bottle of a known level
// shows its layers in their colours at their heights in every skin, a bottle tilted in
// mid-pour keeps a level surface, filling a bottle throws confetti over its cap, the
// colour marks sit inside their layers, and the background behind the board is the one
// chosen in the shop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <SDL_image.h>

#include "engine/sprite_renderer.h"
#include "game_screen.h"
#include "puzzle/layer_marks.h"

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
  // The median of a block that covers the same part of the glass however large the
  // camera frames the bottle (4 by 8 picture pixels each side of the point): a block of
  // fixed screen pixels would see a gloss line grow past half of it on a bigger board.
  Rgb glass_median(const decant::Bottlecontroller& b, engine::Vec2 picture_px) const {
    const engine::Vec2 p = on_screen(b, picture_px);
    const engine::Vec2 up = on_screen(b, {picture_px.x, picture_px.y + 100});
    const float scale = std::hypot(up.x - p.x, up.y - p.y) / 100.0f;
    return median_around(p, std::max(1, static_cast<int>(std::lround(4 * scale))),
                         std::max(2, static_cast<int>(std::lround(8 * scale))));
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
      for (int i = 0; i < b->numberofcolorsinbottle(); ++i)
        if (std::find(palette.begin(), palette.end(), b->bottlecolors()[i]) == palette.end())
          palette.push_back(b->bottlecolors()[i]);
    ASSERT_GE(palette.size(), 3u);

    const auto [bottom, top] = liquid_span(skin);
    engine::DrawList dry = without_liquid();
    draw(dry);
    std::map<std::pair<int, int>, Rgb> empty_look;
    std::vector<std::pair<decant::Bottlecontroller*, int>> points;
    for (auto* b : board)
      for (int layer = 0; layer < 4; ++layer) {
        const engine::Vec2 at{0, bottom + (top - bottom) * (layer + 0.5f) / 4.0f};
        const engine::Vec2 p = on_screen(*b, at);
        empty_look[{static_cast<int>(p.x), static_cast<int>(p.y)}] = glass_median(*b, at);
        points.push_back({b, layer});
      }
    draw();
    keep_picture("skin_" + std::to_string(skin));
    int filled_layers = 0;
    for (auto [b, layer] : points) {
      SCOPED_TRACE(b->object().path() + " layer " + std::to_string(layer));
      const engine::Vec2 at{0, bottom + (top - bottom) * (layer + 0.5f) / 4.0f};
      const engine::Vec2 p = on_screen(*b, at);
      const Rgb seen = glass_median(*b, at);
      if (layer >= b->numberofcolorsinbottle()) {
        // Above the liquid the picture is what it is with no liquid at all.
        EXPECT_LE(distance(seen, empty_look[{static_cast<int>(p.x), static_cast<int>(p.y)}]), 6);
        continue;
      }
      ++filled_layers;
      const engine::Color want = b->bottlecolors()[layer];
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

// With the colour marks on, each layer carries its colour's symbol, drawn inside that
// layer's band near the bottle's middle, in every skin; what the marks add to the picture
// is nowhere else.
TEST_F(GameplayRender, ColourMarksAreDrawnInsideTheirLayersInEverySkin) {
  run("pref marksvalue 1");
  for (int skin = 0; skin <= 10; ++skin) {
    SCOPED_TRACE("skin " + std::to_string(skin));
    open_level(12, skin);
    const auto [bottom, top] = liquid_span(skin);
    struct Seen {
      engine::Vec2 at;
      float band_top, band_bottom;  // screen rows of the layer's edges
      int pixels = 0;
    };
    std::vector<Seen> marks;
    for (auto* b : bottles())
      for (int layer = 0; layer < 4; ++layer) {
        engine::Object* mark = b->object().find("Mark" + std::to_string(layer));
        ASSERT_NE(mark, nullptr) << b->object().path();
        ASSERT_EQ(mark->active_in_hierarchy(), layer < b->numberofcolorsinbottle())
            << b->object().path() << " layer " << layer;
        if (layer >= b->numberofcolorsinbottle()) continue;
        const engine::Color c = b->bottlecolors()[layer];
        EXPECT_EQ(mark->get_component<engine::SpriteRenderer>()->sprite.name,
                  puzzle::layer_mark_sprite({c.r, c.g, c.b, c.a}));
        const engine::Vec3 w = mark->position();
        marks.push_back({engine::Camera::main()->world_to_screen(w),
                         on_screen(*b, {0, bottom + (top - bottom) * (layer + 1) / 4.0f}).y,
                         on_screen(*b, {0, bottom + (top - bottom) * layer / 4.0f}).y});
      }
    ASSERT_GE(marks.size(), 12u);

    engine::DrawList plain = runtime().draw_list();
    std::erase_if(plain.world,
                  [](const engine::WorldItem& item) { return item.sprite.starts_with("mark_"); });
    draw(plain);
    std::vector<std::uint32_t> before(1080 * 1920);
    for (int y = 0; y < 1920; ++y)
      for (int x = 0; x < 1080; ++x) before[y * 1080 + x] = canvas_->pixel(x, y);
    draw();
    keep_picture("marks_skin_" + std::to_string(skin));
    int strays = 0;
    for (int y = 0; y < 1920; ++y)
      for (int x = 0; x < 1080; ++x) {
        if (canvas_->pixel(x, y) == before[y * 1080 + x]) continue;
        auto nearest =
            std::min_element(marks.begin(), marks.end(), [&](const Seen& a, const Seen& b) {
              return std::hypot(a.at.x - x, a.at.y - y) < std::hypot(b.at.x - x, b.at.y - y);
            });
        const bool inside = y >= nearest->band_top && y <= nearest->band_bottom &&
                            std::fabs(x - nearest->at.x) <= 30;
        if (inside)
          ++nearest->pixels;
        else
          ++strays;
      }
    EXPECT_EQ(strays, 0) << "mark pixels outside their layer";
    for (const Seen& m : marks) EXPECT_GT(m.pixels, 300) << "a mark at " << m.at.x << "," << m.at.y;
  }
}

// The pouring bottle shows no marks while it is away (its layers run level under a turning
// glass); the target shows a mark for each layer it receives, and after the pour both
// bottles show exactly their layers' marks. With the switch off a board has none.
TEST_F(GameplayRender, ColourMarksLeaveThePouringBottleAndFollowTheLayers) {
  auto shown = [](decant::Bottlecontroller* b) {
    std::vector<std::string> out;
    for (int i = 0; i < 4; ++i) {
      engine::Object* mark = b->object().find("Mark" + std::to_string(i));
      if (mark && mark->active_in_hierarchy())
        out.push_back(mark->get_component<engine::SpriteRenderer>()->sprite.name);
    }
    return out;
  };
  auto wanted = [](decant::Bottlecontroller* b) {
    std::vector<std::string> out;
    for (int i = 0; i < b->numberofcolorsinbottle(); ++i) {
      const engine::Color c = b->bottlecolors()[i];
      out.push_back(puzzle::layer_mark_sprite({c.r, c.g, c.b, c.a}));
    }
    return out;
  };
  run("pref marksvalue 1");
  open_level(12, 0);
  auto* source =
      runtime().find("Board/Grid0/Slot1/Bottle")->get_component<decant::Bottlecontroller>();
  auto* target =
      runtime().find("Board/Grid1/Slot1/Bottle")->get_component<decant::Bottlecontroller>();
  ASSERT_TRUE(source && target);
  const std::size_t target_before = shown(target).size();
  run("tap Board/Grid0/Slot1/Bottle\nframes 2\ntap Board/Grid1/Slot1/Bottle\nframes 1");
  ASSERT_TRUE(source->is_pouring());
  std::size_t most = target_before;
  while (source->is_pouring()) {
    EXPECT_TRUE(shown(source).empty());
    const std::size_t now = shown(target).size();
    EXPECT_GE(now, target_before);
    most = std::max(most, now);
    frame();
  }
  frame();
  EXPECT_GT(most, target_before) << "the received layer got its mark during the pour";
  EXPECT_EQ(shown(source), wanted(source));
  EXPECT_EQ(shown(target), wanted(target));

  run("pref marksvalue 0");
  open_level(12, 0);
  for (auto* b : bottles()) EXPECT_EQ(b->object().find("Mark0"), nullptr);
}

// What lies behind the empty upper half of the board is, pixel for pixel, one of the
// eight backgrounds: the one the player chose in the shop, and before any choice the
// board's own (the third). Each sample point of the screen is taken back through the
// backdrop's placement to its picture's pixel, in every background picture; the one
// whose pixels the screen shows is the nearest by far.
TEST_F(GameplayRender, TheBackgroundChosenInTheShopIsTheOneBehindTheBoard) {
  std::vector<SDL_Surface*> pictures;
  for (int i = 0; i < 8; ++i) {
    SDL_Surface* loaded =
        IMG_Load((kGameData / "art" / ("background_" + std::to_string(i) + ".png")).c_str());
    ASSERT_NE(loaded, nullptr) << i;
    pictures.push_back(SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0));
    SDL_FreeSurface(loaded);
  }
  const auto picture_pixel = [&](int i, int x, int y) {
    SDL_Surface* s = pictures[static_cast<std::size_t>(i)];
    x = std::clamp(x, 0, s->w - 1);
    y = std::clamp(y, 0, s->h - 1);
    return rgb_of(static_cast<const std::uint32_t*>(s->pixels)[y * (s->pitch / 4) + x]);
  };
  // No choice yet, then two backgrounds the player owns and chose (the shop stores the
  // lock string and the choice; a journey buys one through the shop's buttons).
  for (const int chosen : {-1, 5, 7}) {
    SCOPED_TRACE("chosen " + std::to_string(chosen));
    const int expected = chosen < 0 ? 2 : chosen;
    run(chosen < 0 ? std::string("pref-del gameplaybgvalue")
                   : "pref-str bglockfile 10000101\npref gameplaybgvalue " + std::to_string(chosen));
    open_level(1, 0);
    draw();
    keep_picture("background-" + std::to_string(expected));
    const engine::DrawList& list = runtime().draw_list();
    const auto backdrop = std::find_if(list.world.begin(), list.world.end(), [](const auto& item) {
      return item.sprite.starts_with("background_");
    });
    ASSERT_NE(backdrop, list.world.end()) << "no background drawn behind the board";
    EXPECT_EQ(backdrop->sprite, "background_" + std::to_string(expected));
    // From screen pixels back to the backdrop's picture pixels (100 a unit, centred).
    const engine::Rect& v = list.camera_viewport;
    const float k = v.height / (2 * list.camera_half_height);
    const engine::Mat2D world_to_screen{k, 0, 0, -k, v.x + v.width / 2 - list.camera_position.x * k,
                                        v.y + v.height / 2 + list.camera_position.y * k};
    const float w = static_cast<float>(pictures[0]->w), h = static_cast<float>(pictures[0]->h);
    const engine::Mat2D image_to_local{0.01f, 0, 0, -0.01f, -0.005f * w, 0.005f * h};
    const engine::Mat2D screen_to_image =
        (world_to_screen * backdrop->transform * image_to_local).inverse();
    std::vector<long> off(8, 0);
    int samples = 0;
    for (float fy = 0.2f; fy <= 0.45f; fy += 0.05f)
      for (float fx = 0.1f; fx <= 0.9f; fx += 0.1f) {
        const engine::Vec2 at{1080 * fx, 1920 * fy};
        const engine::Vec2 texel = screen_to_image.apply(at);
        const Rgb shown = rgb_of(pixel(at));
        for (int i = 0; i < 8; ++i)
          off[static_cast<std::size_t>(i)] += distance(
              shown, picture_pixel(i, static_cast<int>(texel.x), static_cast<int>(texel.y)));
        ++samples;
      }
    const auto nearest = std::min_element(off.begin(), off.end()) - off.begin();
    EXPECT_EQ(nearest, expected) << "the board shows background " << nearest;
    EXPECT_LE(off[static_cast<std::size_t>(expected)] / samples, 12)
        << "the screen's pixels stray from background " << expected;
    for (int i = 0; i < 8; ++i) {
      if (i == expected) continue;
      EXPECT_GT(off[static_cast<std::size_t>(i)] / samples, 20) << i;
    }
  }
  for (SDL_Surface* s : pictures) SDL_FreeSurface(s);
}

}  // namespace
}  // namespace render_test
