// The desktop window end to end: under a virtual X server it starts, shows a screen,
// turns synthetic mouse clicks and touches into button taps, and closes cleanly on a
// window-close event, flushing the preferences. Without any display it says so.
// Each case re-runs this binary as a child in the environment it needs.
#include <gtest/gtest.h>

#include "subprocess.h"

#ifdef DECANT_TEST_DESKTOP

#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/desktop.h"
#include "engine/button.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"

namespace {

using render_test::on_path;
using render_test::run;
using render_test::self_path;

const char* child_mode() {
  const char* m = std::getenv("DECANT_DESKTOP_TEST_CHILD");
  return m ? m : "";
}

class CountingPrefs final : public engine::MemoryPreferenceStore {
 public:
  void flush() override { ++flushes; }
  int flushes = 0;
};

// A screen with a camera and one big button in the middle of the canvas.
nlohmann::json button_screen() {
  return {
      {"name", "WindowTest"},
      {"objects",
       {{{"name", "Main Camera"},
         {"components", {{{"type", "Camera"}, {"fields", {{"orthographic_size", 9.6}}}}}}},
        {{"name", "Canvas"},
         {"components", {{{"type", "Canvas"}, {"fields", {{"mode", 0}}}}}},
         {"children",
          {{{"name", "Play"},
            {"rect", {{"size", {400, 400}}}},
            {"components",
             {{{"type", "Image"}, {"fields", {{"color", "#3060C0FF"}, {"raycast_target", true}}}},
              {{"type", "Button"}}}}}}}}}}};
}

// The child's whole run; its exit status is what the parent checks.
int window_child() {
  engine::PlatformDoubles doubles;
  CountingPrefs prefs;
  engine::Platform services = doubles.view();
  engine::ScopedPlatform scoped(engine::Platform{
      services.clock, services.device, services.urls, services.display, services.vibration,
      services.audio, services.http, prefs, services.settings});
  engine::Runtime runtime;
  runtime.make_current();
  int clicks = 0;
  bool shown = false;
  long long frames = 0;
  long long closed_at = -1;

  desktop::DesktopOptions options;
  options.runtime = &runtime;
  options.window_width = 360;  // a third of the game's screen: the centre is (180, 320)
  options.window_height = 640;
  options.start = [&](engine::Runtime& rt) {
    if (!rt.load_screen_json(button_screen(), "window test")) return;
    if (engine::Object* play = rt.find("Canvas/Play")) {
      if (auto* button = play->get_component<engine::Button>())
        button->add_listener([&] { ++clicks; });
    }
  };
  options.after_frame = [&](engine::Runtime& rt, long long frame) {
    frames = frame + 1;
    SDL_Window* window = SDL_GetWindowFromID(1);
    if (frame == 1) {
      shown = rt.screen_name() == "WindowTest" && !rt.draw_list().ui.empty() && window &&
              (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN);
      SDL_Event e{};
      e.type = SDL_MOUSEBUTTONDOWN;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = SDL_PRESSED;
      e.button.x = 180;
      e.button.y = 320;
      e.button.windowID = 1;
      SDL_PushEvent(&e);
    } else if (frame == 2) {
      SDL_Event e{};
      e.type = SDL_MOUSEBUTTONUP;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = SDL_RELEASED;
      e.button.x = 182;
      e.button.y = 318;
      e.button.windowID = 1;
      SDL_PushEvent(&e);
    } else if (frame == 4) {
      // A click on the edge of the window misses the button.
      SDL_Event e{};
      e.type = SDL_MOUSEBUTTONDOWN;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = 10;
      e.button.y = 10;
      SDL_PushEvent(&e);
      e.type = SDL_MOUSEBUTTONUP;
      SDL_PushEvent(&e);
    } else if (frame == 6) {
      SDL_Event e{};
      e.type = SDL_FINGERDOWN;
      e.tfinger.fingerId = 7;
      e.tfinger.x = 0.5f;
      e.tfinger.y = 0.52f;
      SDL_PushEvent(&e);
    } else if (frame == 7) {
      SDL_Event e{};
      e.type = SDL_FINGERUP;
      e.tfinger.fingerId = 7;
      e.tfinger.x = 0.5f;
      e.tfinger.y = 0.52f;
      SDL_PushEvent(&e);
    } else if (frame == 10) {
      SDL_Event e{};
      e.type = SDL_WINDOWEVENT;
      e.window.event = SDL_WINDOWEVENT_CLOSE;
      e.window.windowID = window ? SDL_GetWindowID(window) : 1;
      SDL_PushEvent(&e);
      closed_at = frame;
    }
    return frame < 200;  // a loop that ignores the close ends here and fails below
  };
  const int status = desktop::run_desktop(options);
  const bool restored = &engine::platform().audio == &services.audio;
  std::printf("status=%d shown=%d clicks=%d frames=%lld closed_at=%lld flushes=%d restored=%d\n",
              status, shown, clicks, frames, closed_at, prefs.flushes, restored);
  const bool ok = status == 0 && shown && clicks == 2 && frames == closed_at + 1 &&
                  prefs.flushes >= 1 && restored;
  return ok ? 0 : 3;
}

TEST(DesktopWindow, StartsShowsAScreenTakesClicksAndTouchesAndClosesCleanly) {
  if (std::string(child_mode()) == "window") std::exit(window_child());
  if (!on_path("xvfb-run") || !on_path("xauth"))
    GTEST_SKIP() << "xvfb-run is not installed (package xvfb)";
  std::string output;
  const int status = run(
      "DECANT_DESKTOP_TEST_CHILD=window SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 "
      "720x1280x24' '" +
          self_path() +
          "' --gtest_filter=DesktopWindow.StartsShowsAScreenTakesClicksAndTouchesAndClosesCleanly",
      output);
  EXPECT_EQ(status, 0) << output;
}

TEST(DesktopWindow, WithoutADisplayItSaysSoAndPointsToHeadless) {
  if (std::string(child_mode()) == "nodisplay") {
    engine::Runtime runtime;
    desktop::DesktopOptions options;
    options.runtime = &runtime;
    std::exit(desktop::run_desktop(options));
  }
  std::string output;
  const int status = run(
      "env -u DISPLAY -u WAYLAND_DISPLAY DECANT_DESKTOP_TEST_CHILD=nodisplay SDL_VIDEODRIVER=x11 "
      "'" +
          self_path() + "' --gtest_filter=DesktopWindow.WithoutADisplayItSaysSoAndPointsToHeadless",
      output);
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("decant --headless"), std::string::npos) << output;
}

}  // namespace

#endif  // DECANT_TEST_DESKTOP
