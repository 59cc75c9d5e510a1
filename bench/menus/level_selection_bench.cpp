// The level-selection screen as players get it, at 1,000 levels (the authored count) and
// at 10,000 (a player far past the catalogue): every frame of a visit, from the one that
// builds the grid through the slide-in and the snap, and the frames of a drag through the
// whole grid. Each visit also runs the advertisement loads its buttons ask for, which the
// advertising network delivers in the frames after the build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_smoke.h"
#include "engine/runtime.h"
#include "engine/scroll_rect.h"
#include "host/game_host.h"
#include "shared/pref_keys.h"
#include "services/PlayfabManager.h"
#include "shared/backend_client_factory.h"

namespace {

double elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

struct Game {
  explicit Game(int backend_level) {
    dir = std::filesystem::temp_directory_path() /
          ("decant-bench-menus-" + std::to_string(backend_level));
    std::filesystem::remove_all(dir);
    host::HostOptions options;
    options.data_dir = dir;
    options.headless = true;
    ok = host.start(options);
    if (!ok) return;
    host.prefs().set_int(decant::keys::GDPR, 1);  // consent answered on an earlier day
    host.runtime().load_screen("MainMenu");
    ok = raise_level(backend_level);
  }
  ~Game() {
    host.flush();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // Logs in on the main menu, then raises the backend level as level wins would.
  // Frames until `done`, for at most ten seconds of real time: the backend answers from
  // its own threads.
  template <class Done>
  bool step_until(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      host.runtime().step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool raise_level(int level) {
    auto logged_in = [] {
      auto* b = decant::PlayfabManager::instance;
      return b && b->logged_in() && b->userLevel > 0;
    };
    if (!step_until(logged_in)) return false;
    const int add = level - decant::PlayfabManager::instance->userLevel;
    if (add > 0) {
      bool done = false;
      decant::game_backend()->add_currency_once(
          {"LV", add, backend::new_idempotency_key(), "bench_setup"}, [&done](auto) { done = true; });
      if (!step_until([&done] { return done; })) return false;
      decant::PlayfabManager::instance->GetLevel();
      step_until([level] { return decant::PlayfabManager::instance->userLevel >= level; });
    }
    return decant::PlayfabManager::instance->userLevel >= level;
  }
  std::filesystem::path dir;
  host::GameHost host;
  bool ok = false;
};

// The level count of each run: a backend level of 7 shows the authored 1,000 buttons.
int backend_level_for(int levels) {
  return levels <= 1000 ? 7 : levels;
}

// One visit an iteration: the build frame, the frame after it, and the slowest of the
// visit's first two seconds (the slide-in, the snap, the advertisement deliveries).
void BM_LevelSelectionVisit(benchmark::State& state) {
  const int levels = static_cast<int>(state.range(0));
  Game game(backend_level_for(levels));
  if (!game.ok) {
    state.SkipWithError("start-up or login failed");
    return;
  }
  engine::Runtime& rt = game.host.runtime();
  const int frames = decant_bench::workload(120, 4);
  double build = 0, after = 0, slowest = 0;
  int visits = 0, slowest_at = 0;
  for (auto _ : state) {
    rt.load_screen("LevelSelection");
    double visit_slowest = 0;
    for (int f = 0; f < frames; ++f) {
      const auto t0 = std::chrono::steady_clock::now();
      rt.step();
      const double ms = elapsed_ms(t0);
      if (f == 0) build += ms;
      if (f == 1) after += ms;
      visit_slowest = std::max(visit_slowest, ms);
      if (ms > slowest) {
        slowest = ms;
        slowest_at = f;
      }
    }
    state.SetIterationTime(visit_slowest / 1000);
    ++visits;
  }
  state.counters["levels"] = levels;
  state.counters["build_frame_ms"] = build / visits;
  state.counters["frame_after_build_ms"] = after / visits;
  state.counters["slowest_frame_ms"] = slowest;
  state.counters["slowest_frame_index"] = slowest_at;  // 0: the build
}
BENCHMARK(BM_LevelSelectionVisit)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A drag from the top of the grid to its end and back, 40 units a frame, as one
// iteration; the figure is its slowest frame.
void BM_LevelSelectionScroll(benchmark::State& state) {
  const int levels = static_cast<int>(state.range(0));
  Game game(backend_level_for(levels));
  if (!game.ok) {
    state.SkipWithError("start-up or login failed");
    return;
  }
  engine::Runtime& rt = game.host.runtime();
  rt.load_screen("LevelSelection");
  rt.step_frames(120);  // past the slide-in
  engine::Object* scroll = rt.find("Canvas/Panel/Scroll");
  auto* view = scroll ? scroll->get_component<engine::ScrollRect>() : nullptr;
  if (!view) {
    state.SkipWithError("no scroll view");
    return;
  }
  const int steps = decant_bench::workload(1 << 30, 8);
  double slowest = 0, total = 0;
  long frames = 0;
  for (auto _ : state) {
    view->set_vertical_normalized_position(1);
    double pass_slowest = 0;
    for (int direction : {-1, 1}) {
      for (int s = 0; s < steps; ++s) {
        view->scroll_by({0, -40.0f * static_cast<float>(direction)});
        const auto t0 = std::chrono::steady_clock::now();
        rt.step();
        const double ms = elapsed_ms(t0);
        pass_slowest = std::max(pass_slowest, ms);
        total += ms;
        ++frames;
        const float at = view->vertical_normalized_position();
        if ((direction < 0 && at <= 0.0f) || (direction > 0 && at >= 1.0f)) break;
      }
    }
    slowest = std::max(slowest, pass_slowest);
    state.SetIterationTime(pass_slowest / 1000);
  }
  state.counters["levels"] = levels;
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["mean_frame_ms"] = frames ? total / static_cast<double>(frames) : 0;
  state.counters["slowest_frame_ms"] = slowest;
}
BENCHMARK(BM_LevelSelectionScroll)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
