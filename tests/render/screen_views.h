// The screens and panels a player can see, each with the driver lines that open it
// afresh: the picture tests walk them all (contrast, text size, text fit).
#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "engine/draw_list.h"
#include "engine/text.h"
#include "game_screen.h"

namespace render_test {

struct View {
  const char* name;
  const char* script;                // driver lines that open it
  std::vector<const char*> show{};   // panels switched on directly afterwards
  std::vector<const char*> hide{};   // and off, as the game does when it shows them
  const char* on_screen = nullptr;   // a panel the script must have brought into view
  const char* off_screen = nullptr;  // and one that must wait out of sight
};

// The screens and panels, each opened afresh.
inline const std::vector<View>& views() {
  static const std::vector<View> v = {
      // First, while no pop-up has had its turn yet.
      {"surprise offer", "pref GDPR 1\nscreen MainMenu\nwait 122", {}, {}, "SurprisePopUp/Panel"},
      {"consent", "pref-del GDPR\nscreen MainMenu\nwait 1.5"},
      {"main menu", "screen MainMenu\nwait 1\ntap ConsentCanvas/GDPR/Box/Accept\nwait 1.5"},
      {"settings", "screen MainMenu\nwait 1.5\ntap Canvas/SettingsCorner/SettingsButton\nwait 1.5"},
      {"languages",
       "screen MainMenu\nwait 1.5\ntap Canvas/SettingsCorner/SettingsButton\nwait 1.5\n"
       "tap Canvas/Settings/Box/Languages/More\nframes 2"},
      {"daily rewards",
       "screen MainMenu\nwait 1.5\ntap Canvas/LeftColumn/DailyRewardsButton\nwait 1.5"},
      {"quests", "screen MainMenu\nwait 1.5\ntap Canvas/LeftColumn/QuestsButton\nwait 1.5"},
      {"spin wheel",
       "screen MainMenu\nwait 1.5\ntap Canvas/LeftColumn/SpinButton\nwait 1.5",
       {},
       {},
       nullptr,
       "Canvas/FortuneSpinWheel/Box/RewardScreen"},
      {"wheel prize",
       "screen MainMenu\nwait 1.5\ntap Canvas/LeftColumn/SpinButton\nwait 1.5\n"
       "tap Canvas/FortuneSpinWheel/Box/Spin\nwait 10",
       {},
       {},
       "Canvas/FortuneSpinWheel/Box/RewardScreen"},
      {"achievements",
       "screen MainMenu\nwait 1.5\ntap Canvas/LeftColumn/AchievementsButton\nwait 1.5"},
      {"rate us", "screen MainMenu\nwait 1.5\ntap Canvas/RateCorner/RateButton\nwait 1.5"},
      {"more games", "screen MainMenu\nwait 1.5\ntap Canvas/MoreCorner/MoreGamesButton\nwait 1.5"},
      {"shop", "screen MainMenu\nwait 1.5\ntap Canvas/BottomBar/ShopButton\nwait 1.5"},
      {"profile", "screen MainMenu\nwait 1.5\ntap Canvas/BottomBar/ProfileButton\nwait 1.5"},
      {"link code",
       "screen MainMenu\nwait 1.5\ntap Canvas/BottomBar/ProfileButton\nwait 1.5\n"
       "tap Canvas/Profile/Box/OtherDevice\nwait 1"},
      {"enter a code",
       "screen MainMenu\nwait 1.5\ntap Canvas/BottomBar/ProfileButton\nwait 1.5\n"
       "tap Canvas/Profile/Box/HaveCode\nwait 1\ntap Canvas/Link/Box/Enter/Next\nframes 2"},
      {"link confirm",
       "screen MainMenu\nwait 1.5\ntap Canvas/BottomBar/ProfileButton\nwait 1.5\n"
       "tap Canvas/Profile/Box/HaveCode\nwait 1",
       {"Canvas/Link/Box/Confirm"},
       {"Canvas/Link/Box/Enter"}},
      {"recovery code",
       "screen MainMenu\nwait 1.5\ntap Canvas/BottomBar/ProfileButton\nwait 1.5\n"
       "tap Canvas/Profile/Box/Recovery\nwait 1\ntap Canvas/Link/Box/Recovery/Replace\nwait 1"},
      {"level selection", "screen LevelSelection\nwait 1.5"},
      {"gameplay", "pref levelvalue1 30\nscreen GamePlay\nwait 1"},
      {"how to play", "pref levelvalue1 1\nscreen GamePlay\nwait 1", {"Canvas/HowToPlay"}},
      {"pause", "pref levelvalue1 30\nscreen GamePlay\nwait 1", {"Canvas/PauseBox"}},
      {"free hint", "pref levelvalue1 30\nscreen GamePlay\nwait 1", {"Canvas/WatchHintAd"}},
      {"extra tube", "pref levelvalue1 30\nscreen GamePlay\nwait 1", {"Canvas/WatchtubeAd"}},
      {"dead end", "pref levelvalue1 30\nscreen GamePlay\nwait 1", {"Canvas/DeadEnd/Panel"}},
      {"level cleared", "pref levelvalue1 30\nscreen GamePlay\nwait 1", {"Canvas/CantSkipScreen"}},
      {"level complete", "pref levelvalue1 30\nscreen GamePlay\nwait 1", {"Canvas/LevelComplete"}},
      {"coins received",
       "pref levelvalue1 30\nscreen GamePlay\nwait 1",
       {"Canvas/LevelComplete", "Canvas/LevelComplete/Box/ReceivedText"},
       {"Canvas/LevelComplete/Box/CollectButton"}},
  };
  return v;
}

// Panels whose landscape layout is still to come (they shrink a portrait box into the
// screen's height): their texts are measured and printed, and checked once they have one.
inline bool landscape_layout_pending(bool landscape, const std::string& view) {
  static const char* const pending[] = {"link code", "enter a code", "link confirm",
                                        "recovery code"};
  return landscape && std::find(std::begin(pending), std::end(pending), view) != std::end(pending);
}

// A UI item's box on the screen.
inline engine::Rect screen_box(const engine::DrawList& list, const engine::UiItem& item) {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  const engine::Rect& r = item.rect;
  for (engine::Vec2 c :
       {engine::Vec2{r.x, r.y}, engine::Vec2{r.x + r.width, r.y}, engine::Vec2{r.x, r.y + r.height},
        engine::Vec2{r.x + r.width, r.y + r.height}}) {
    engine::Vec2 p = item.transform.apply(c);
    if (item.space == engine::DrawSpace::world) {
      const engine::Rect& v = list.camera_viewport;
      const float k = v.height / (2 * list.camera_half_height);
      p = {v.x + v.width / 2 + (p.x - list.camera_position.x) * k,
           v.y + v.height / 2 - (p.y - list.camera_position.y) * k};
    }
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// Whether the UI item `index`, whose screen box is `box`, lies under a later, mostly
// opaque picture (a dimmed backdrop, a panel): not one the player is meant to read now.
inline bool covered_later(const engine::DrawList& list, std::size_t index,
                          const engine::Rect& box) {
  const engine::Vec2 centre{box.x + box.width / 2, box.y + box.height / 2};
  for (std::size_t j = index + 1; j < list.ui.size(); ++j) {
    const engine::UiItem& o = list.ui[j];
    if (o.kind != engine::UiItem::Kind::image || o.color.a * o.opacity < 0.35f) continue;
    const engine::Rect ob = screen_box(list, o);
    if (ob.contains(centre) && ob.width * ob.height > box.width * box.height * 0.5f) return true;
  }
  return false;
}

// The real game, walked through the views.
class ScreenWalk : public GameScreen {
 protected:
  // A screen of w by h pixels, `css_ratio` of them to the CSS pixel.
  void resize(int w, int h, float css_ratio) {
    runtime().set_screen_size(w, h);
    // The old canvas goes first: the font library lives as long as the canvas that started it.
    canvas_.reset();
    canvas_ = std::make_unique<render::SoftwareCanvas>(w, h, kGameData / "art");
    ASSERT_TRUE(canvas_->ok());
    canvas_->set_css_pixel_ratio(css_ratio);
  }

  // Opens the view on a screen of w by h pixels.
  void open(const View& v, int w, int h) {
    run(v.script);
    for (const char* path : v.show) {
      engine::Object* o = runtime().find(path);
      ASSERT_NE(o, nullptr) << path;
      o->set_active(true);
      if (auto* text = o->get_component<engine::Text>(); text && text->text.empty())
        text->set_key("complete.received");
    }
    for (const char* path : v.hide) {
      engine::Object* o = runtime().find(path);
      ASSERT_NE(o, nullptr) << path;
      o->set_active(false);
    }
    if (!v.show.empty()) run("wait 0.6");
    if (v.on_screen) {
      engine::Object* o = runtime().find(v.on_screen);
      ASSERT_NE(o, nullptr) << v.on_screen;
      const engine::Vec2 at = o->world_matrix().apply({0, 0});
      ASSERT_TRUE(at.x > 0 && at.x < w && at.y > 0 && at.y < h)
          << v.on_screen << " stands at " << at.x << "," << at.y << ", outside the screen";
    }
    if (v.off_screen) {
      engine::Object* o = runtime().find(v.off_screen);
      ASSERT_NE(o, nullptr) << v.off_screen;
      const engine::Rect r = o->local_rect();
      const engine::Vec2 a = o->world_matrix().apply({r.x, r.y});
      const engine::Vec2 b = o->world_matrix().apply({r.x + r.width, r.y + r.height});
      const bool seen = o->active_in_hierarchy() && std::max(a.x, b.x) > 0 &&
                        std::min(a.x, b.x) < w && std::max(a.y, b.y) > 0 && std::min(a.y, b.y) < h;
      EXPECT_FALSE(seen) << v.off_screen << " shows at " << a.x << "," << a.y << " before its turn";
    }
  }
};

}  // namespace render_test
