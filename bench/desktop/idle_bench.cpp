// The desktop window's processor time on a still main menu: the real game (its own
// clocks, network and embedded backend) in a window, left untouched until its logo
// has come to rest, then the process's processor time over a still spell, as a share
// of one core. Started without a display it runs itself again under xvfb-run.
//   bench_desktop [any benchmark options, ignored]
// Under DECANT_BENCH_SMOKE it only proves the run works (a short spell, no figure
// worth reading).
#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_smoke.h"
#include "desktop/desktop.h"
#include "engine/runtime.h"
#include "flow/MainMenuManager.h"
#include "host/game_host.h"

namespace {

constexpr double kTargetPercent = 1.0;

double processor_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int run_under_xvfb(const char* self) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
    std::printf("bench_desktop: skipped: no display and no xvfb-run (apt-get install xvfb)\n");
    return 0;
  }
  const std::string command = std::string("DECANT_IDLE_BENCH_CHILD=1 SDL_AUDIODRIVER=dummy ") +
                              "xvfb-run -a -s '-screen 0 720x1280x24' '" + self + "'";
  const int status = std::system(command.c_str());
  return status == 0 ? 0 : 1;
}

}  // namespace

int main(int, char** argv) {
  if (!std::getenv("DECANT_IDLE_BENCH_CHILD") && !std::getenv("DISPLAY"))
    return run_under_xvfb(argv[0]);
  const std::filesystem::path data =
      std::filesystem::temp_directory_path() / ("decant-idle-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(data);
  host::GameHost game;
  host::HostOptions options;
  options.data_dir = data;
  options.game_data_dir = DECANT_DATA_DIR;
  options.load_first_screen = false;
  options.seed = 5;
  if (!game.start(options)) {
    std::printf("bench_desktop: the game did not start: %s\n", game.error().c_str());
    return 1;
  }
  // Past the menu's entry movements and its logo's pulse, which rests when untouched.
  const double settle = decant_bench::smoke() ? 1.0 : decant::MainMenuManager::kLogoRestAfter + 3;
  const double spell = decant_bench::smoke() ? 0.5 : 10.0;
  double used = -1;
  std::thread watch([&] {
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    const double start = processor_seconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(spell));
    used = processor_seconds() - start;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  desktop::DesktopOptions window;
  window.runtime = &game.runtime();
  window.window_width = 360;
  window.window_height = 640;
  window.start = [](engine::Runtime& rt) { (void)rt.load_screen_now(0); };
  const int status = desktop::run_desktop(window);
  watch.join();
  game.flush();
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
  if (status != 0 || used < 0) {
    std::printf("bench_desktop: the window did not run (%d)\n", status);
    return 1;
  }
  const double percent = 100 * used / spell;
  std::printf(
      "figure: the desktop window on a still main menu: %.2f %% of one core over %.1f s "
      "(target <= %.0f %%)%s\n",
      percent, spell, kTargetPercent, percent <= kTargetPercent ? "" : " MISSED");
  return 0;
}
