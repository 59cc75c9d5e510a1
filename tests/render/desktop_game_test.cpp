// The real game in the desktop window under a virtual X server, played by synthetic
// mouse clicks: the main menu shows, its play button leads to the level selection, the
// first level's button to the gameplay screen, a click lifts a bottle, and closing the
// window ends the run cleanly. Where to click is read from the runtime's objects, not
// from fixed pixels, so the test follows the menus as they are laid out.
#include <gtest/gtest.h>

#include "subprocess.h"

#ifdef DECANT_TEST_DESKTOP

#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/desktop.h"
#include "driver/driver.h"
#include "engine/button.h"
#include "engine/object.h"
#include "engine/runtime.h"
#include "host/game_host.h"
#include "puzzle/Bottlecontroller.h"
#include "render/renderer.h"

namespace {

const std::filesystem::path kGameData = DECANT_DATA_DIR;

using render_test::on_path;
using render_test::run;
using render_test::self_path;

bool shown(engine::Runtime& rt, const char* path) {
  engine::Object* o = rt.find(path);
  return o && o->active_in_hierarchy();
}

bool clickable(engine::Runtime& rt, const char* path) {
  engine::Object* o = rt.find(path);
  if (!o || !o->active_in_hierarchy()) return false;
  const auto* button = o->get_component<engine::Button>();
  return !button || button->usable();
}

// Presses and releases the left button over an object, as a player would: down in one
// frame, up in the next. Window points come from the letterbox the window draws with.
class Clicker {
 public:
  bool press(engine::Runtime& rt, const char* path) {
    engine::Object* o = rt.find(path);
    if (!o) return false;
    const auto centre = driver::Driver::screen_centre(*o);
    SDL_Window* window = SDL_GetWindowFromID(1);
    if (!centre || !window) return false;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    const render::Viewport v = render::fit_viewport(w, h, 1080, 1920);
    x_ = static_cast<int>(v.offset_x + centre->x * v.scale);
    y_ = static_cast<int>(v.offset_y + centre->y * v.scale);
    push(SDL_MOUSEBUTTONDOWN);
    pending_up_ = true;
    return true;
  }
  // Call once a frame: finishes a click pressed the frame before.
  void tick() {
    if (pending_up_ && ++frames_down_ >= 1) {
      push(SDL_MOUSEBUTTONUP);
      pending_up_ = false;
      frames_down_ = 0;
    }
  }
  bool busy() const { return pending_up_; }

 private:
  void push(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x_;
    e.button.y = y_;
    e.button.windowID = 1;
    SDL_PushEvent(&e);
  }
  int x_ = 0, y_ = 0;
  bool pending_up_ = false;
  int frames_down_ = 0;
};

int game_child() {
  const std::filesystem::path data =
      std::filesystem::temp_directory_path() / ("decant-desktop-game-" + std::to_string(getpid()));
  std::filesystem::remove_all(data);
  host::GameHost game;
  host::HostOptions options;
  options.data_dir = data;
  options.game_data_dir = kGameData;
  // The doubles keep the network and the clocks out of the run; the window brings its
  // own sound and vibration.
  options.headless = true;
  options.load_first_screen = false;
  options.seed = 3;
  if (!game.start(options)) {
    std::printf("start failed: %s\n", game.error().c_str());
    return 4;
  }

  enum class Step { menu, play, selection, gameplay, lift, close, done };
  Step step = Step::menu;
  long long waited = 0, closed_at = -1, frames = 0;
  int tries = 0;
  long long next_press = 0;
  std::string trail;
  Clicker click;
  auto next = [&](Step s, const char* what) {
    step = s;
    waited = 0;
    tries = 0;
    next_press = 30;  // let the new screen's entry movements settle
    trail += std::string(what) + " ";
  };

  desktop::DesktopOptions window;
  window.runtime = &game.runtime();
  window.window_width = 360;
  window.window_height = 640;
  window.vsync = false;
  window.art_dir = kGameData / "art";
  window.audio_dir = kGameData / "audio";
  window.start = [](engine::Runtime& rt) { (void)rt.load_screen_now(0); };
  window.after_frame = [&](engine::Runtime& rt, long long frame) {
    frames = frame + 1;
    click.tick();
    if (click.busy()) return true;
    ++waited;
    // Presses `path` every `every` frames once it can be pressed, at most three times, so
    // a press that an entering pop-up took is made again.
    auto press_now_and_then = [&](const char* path, long long every) {
      if (clickable(rt, path) && waited >= next_press && tries < 3) {
        ++tries;
        next_press = waited + every;
        click.press(rt, path);
      }
    };
    switch (step) {
      case Step::menu:
        if (rt.screen_name() != "MainMenu" || waited < 5) break;
        // A first start asks for consent before anything else.
        if (shown(rt, "ConsentCanvas/GDPR")) {
          press_now_and_then("ConsentCanvas/GDPR/Box/Accept", 30);
          break;
        }
        next(Step::play, "menu");
        break;
      case Step::play:
        // The menu slides its objects in and plays its own animation before it goes.
        if (rt.screen_name() == "LevelSelection") {
          next(Step::selection, "play");
          break;
        }
        press_now_and_then("Canvas/PlayButton", 240);
        break;
      case Step::selection:
        if (rt.screen_name() == "GamePlay") {
          next(Step::gameplay, "level");
          break;
        }
        press_now_and_then("Canvas/Panel/Scroll/Content/Level1", 120);
        break;
      case Step::gameplay:
        if (waited < 30) break;
        // A new player is first shown how to play.
        if (shown(rt, "Canvas/HowToPlay")) {
          press_now_and_then("Canvas/HowToPlay/Box/OkButton", 60);
        } else if (shown(rt, "Board/Grid0/Slot0/Bottle")) {
          click.press(rt, "Board/Grid0/Slot0/Bottle");
          next(Step::lift, "board");
        }
        break;
      case Step::lift:
        if (auto* b =
                rt.find("Board/Grid0/Slot0/Bottle")->get_component<decant::Bottlecontroller>();
            b && b->Selected) {
          next(Step::close, "lifted");
        }
        break;
      case Step::close: {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = 1;
        SDL_PushEvent(&e);
        closed_at = frame;
        next(Step::done, "close");
        break;
      }
      case Step::done:
        break;
    }
    // A step that waits this long is stuck; the run ends and fails below.
    return waited < 900 && frame < 6000;
  };
  const int status = desktop::run_desktop(window);
  std::filesystem::remove_all(data);
  std::printf("status=%d trail=%s frames=%lld closed_at=%lld screen=%s\n", status, trail.c_str(),
              frames, closed_at, game.runtime().screen_name().c_str());
  return status == 0 && step == Step::done && frames == closed_at + 1 ? 0 : 3;
}

TEST(DesktopGame, ClicksFromTheMainMenuThroughTheLevelSelectionIntoALevelAndClosesCleanly) {
  if (const char* mode = std::getenv("DECANT_DESKTOP_TEST_CHILD");
      mode && std::string(mode) == "game")
    std::exit(game_child());
  if (!on_path("xvfb-run") || !on_path("xauth"))
    GTEST_SKIP() << "xvfb-run is not installed (package xvfb)";
  std::string output;
  const int status =
      run("DECANT_DESKTOP_TEST_CHILD=game SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 "
          "720x1280x24' '" +
              self_path() +
              "' "
              "--gtest_filter=DesktopGame."
              "ClicksFromTheMainMenuThroughTheLevelSelectionIntoALevelAndClosesCleanly",
          output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("trail=menu play level board lifted close"), std::string::npos) << output;
}

}  // namespace

#endif  // DECANT_TEST_DESKTOP
