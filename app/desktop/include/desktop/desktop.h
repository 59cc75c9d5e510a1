// The `decant` window: an SDL2 portrait window letterboxing the 1080 x 1920 game screen,
// running the runtime's frames at real frame times with vsync, turning mouse clicks and
// touches into taps, and supplying sound, vibration and display sleep.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace engine {
class Runtime;
}

namespace desktop {

struct DesktopOptions {
  // The game to run, set up by the caller (components registered, platform services
  // such as preferences and clocks installed). The desktop replaces the platform's
  // audio, vibration and display sleep with its own for the run and restores them after.
  engine::Runtime* runtime = nullptr;
  // Called once the desktop's devices are installed and before the first frame; the
  // place to load the first screen. When empty, screen 0 is loaded.
  std::function<void(engine::Runtime&)> start;
  // Called after every frame the window runs, drawn or not (a still picture is not
  // drawn again), with its number (0 first); return false to close the window as if
  // the player had. Tests use it; a window with it sleeps at most a frame at a time.
  std::function<bool(engine::Runtime&, long long frame)> after_frame;
  // Told true when the window goes to the background (minimised), false when it
  // comes back.
  std::function<void(bool paused)> paused;

  std::string title = "Decant";
  // Inner size in screen points; 0 picks a comfortable portrait size for the display.
  int window_width = 0;
  int window_height = 0;
  bool vsync = true;
  std::filesystem::path art_dir;    // empty: the game's own
  std::filesystem::path audio_dir;  // empty: the game's own
};

// Runs until the window is closed. 0 on a clean close; 1 when there is no display (one
// line says so and points to the headless mode) or the window cannot be made.
int run_desktop(const DesktopOptions& options);

// Whether a display can be opened, without opening a window.
bool display_available();

}  // namespace desktop
