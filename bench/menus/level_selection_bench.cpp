// The level-selection screen as players get it: the frame that builds the 1000
// level buttons from their template, and a frame of scrolling the grid afterwards.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "engine/runtime.h"
#include "engine/scroll_rect.h"
#include "host/game_host.h"

namespace {

struct Game {
  Game() {
    dir = std::filesystem::temp_directory_path() / "decant-bench-menus";
    std::filesystem::remove_all(dir);
    host::HostOptions options;
    options.data_dir = dir;
    options.headless = true;
    options.load_first_screen = false;
    ok = host.start(options);
  }
  ~Game() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path dir;
  host::GameHost host;
  bool ok = false;
};

// Load request plus the frame in which the screen is swapped in and built.
void BM_LevelSelectionBuildFrame(benchmark::State& state) {
  Game game;
  if (!game.ok) {
    state.SkipWithError("start-up failed");
    return;
  }
  engine::Runtime& rt = game.host.runtime();
  for (auto _ : state) {
    rt.load_screen("LevelSelection");
    const auto t0 = std::chrono::steady_clock::now();
    rt.step();
    const auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    state.PauseTiming();
    rt.step_frames(2);  // the deferred snap and the first steady frames, outside the figure
    state.ResumeTiming();
  }
  state.counters["buttons"] = 1000;
}
BENCHMARK(BM_LevelSelectionBuildFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One frame with the grid scrolled by a drag step.
void BM_LevelSelectionScrollFrame(benchmark::State& state) {
  Game game;
  if (!game.ok) {
    state.SkipWithError("start-up failed");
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
  float direction = 1;
  for (auto _ : state) {
    view->scroll_by({0, 40 * direction});
    if (view->vertical_normalized_position() <= 0.01f) direction = -1;
    if (view->vertical_normalized_position() >= 0.99f) direction = 1;
    rt.step();
  }
}
BENCHMARK(BM_LevelSelectionScrollFrame)->Unit(benchmark::kMillisecond);

}  // namespace
