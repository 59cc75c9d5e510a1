// One frame of the gameplay board with 16 bottles and 8 pours in flight (target: at
// most 20 microseconds on one core). Pours are restarted on a fresh board as they end.
// Prints the mean frame beside its target and says when it misses it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "host/game_start.h"
#include "puzzle/Bottlecontroller.h"
#include "puzzle/LevelContainer.h"

namespace {
namespace fs = std::filesystem;

constexpr double kTargetMicroseconds = 20;

// Eight mixed bottles over eight empty ones: every pour moves one layer downwards.
std::string write_catalogue() {
  // Bottles 0 to 7 hold four layers each, which fills them to the level's filling of 4, and 8 to
  // 15 are empty; restart() relies on this split to pair its pours.
  nlohmann::json bottles = nlohmann::json::array();
  for (int i = 0; i < 8; ++i) bottles.push_back("ABCD");
  for (int i = 0; i < 8; ++i) bottles.push_back("");
  const nlohmann::json file = {
      {"format", "decant-levels 1"},
      {"seed", 1},
      {"palette",
       {{{"key", "A"}, {"name", "A"}, {"color", "#D55E00FF"}},
        {{"key", "B"}, {"name", "B"}, {"color", "#0072B2FF"}},
        {{"key", "C"}, {"name", "C"}, {"color", "#009E73FF"}},
        {{"key", "D"}, {"name", "D"}, {"color", "#F0E442FF"}}}},
      {"levels", {{{"name", "Bench"}, {"filling", 4}, {"bottles", bottles}}}}};
  // The process id in the name keeps two runs at the same time from overwriting each other's file.
  const fs::path path =
      fs::temp_directory_path() / ("decant-board-bench-" + std::to_string(::getpid()) + ".json");
  // The unnamed stream closes at the end of this statement, so the file is complete before its
  // path is handed out.
  std::ofstream(path) << file.dump();
  return path.string();
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench_puzzle: %s\n", why.c_str());
  std::exit(1);
}

struct Board {
  engine::PlatformDoubles doubles;
  engine::ScopedPlatform platform{doubles.view()};
  std::unique_ptr<engine::Runtime> runtime;
  nlohmann::json screen;
  std::string catalogue = write_catalogue();

  Board() {
    // The real screen file carries every part of the game, not only the board, so the
    // game's whole registration is needed, as at start-up.
    host::register_game_components();
    engine::RuntimeConfig config;
    config.data_dir = DECANT_DATA_DIR;
    runtime = std::make_unique<engine::Runtime>(config);
    runtime->make_current();
    std::ifstream in(fs::path(DECANT_DATA_DIR) / "screens" / "gameplay.json");
    screen = nlohmann::json::parse(in);
    for (auto& object : screen["objects"])
      if (object["name"] == "Board")
        object["components"][0]["fields"]["catalogue_file"] = catalogue;
    doubles.prefs.set_int("levelvalue1", 1);
  }
  ~Board() {
    runtime.reset();
    std::error_code ignored;
    fs::remove(catalogue, ignored);
  }

  // A fresh board with its eight pours just begun.
  void restart() {
    // The screen brings back the board a level was left with: a reload would resume
    // the poured board, where no pour of the eight can begin.
    doubles.prefs.delete_key("resumeBoard");
    const engine::Status loaded = runtime->load_screen_json(screen, "gameplay.json");
    if (!loaded.is_ok()) fail("the gameplay screen did not load: " + loaded.error());
    runtime->step_frames(12);
    if (!decant::LevelContainer::instance) fail("the gameplay screen has no board");
    auto bottles = decant::LevelContainer::instance->bottles_in_board_order();
    if (bottles.size() != 16)
      fail("the board has " + std::to_string(bottles.size()) + " bottles, not 16");
    for (int i = 0; i < 8; ++i) {
      decant::Bottlecontroller& s = *bottles[static_cast<std::size_t>(i)];
      decant::Bottlecontroller& t = *bottles[static_cast<std::size_t>(8 + i)];
      s.otherbottlecontrollerref = &t;
      s.UpadteTopColorValues();
      t.UpadteTopColorValues();
      s.StartColorTransfer();
    }
    if (pouring() != 8)
      fail("only " + std::to_string(pouring()) + " of the 8 pours began on a fresh board");
  }

  int pouring() const {
    int n = 0;
    for (auto* b : decant::LevelContainer::instance->bottles_in_board_order()) n += b->is_pouring();
    return n;
  }
};

void BM_BoardFrameWithEightPours(benchmark::State& state) {
  Board board;
  board.restart();
  using Clock = std::chrono::steady_clock;
  Clock::duration stepping{};
  std::int64_t frames = 0;
  for (auto _ : state) {
    if (board.pouring() < 8) {
      state.PauseTiming();
      board.restart();
      state.ResumeTiming();
    }
    const Clock::time_point start = Clock::now();
    board.runtime->step();
    stepping += Clock::now() - start;
    ++frames;
  }
  const double mean_us =
      std::chrono::duration<double, std::micro>(stepping).count() / static_cast<double>(frames);
  state.counters["bottles"] = 16;
  state.counters["pours_in_flight"] = 8;
  state.counters["target_us"] = kTargetMicroseconds;
  state.SetLabel(mean_us <= kTargetMicroseconds ? "within target" : "MISSES its target");
}
BENCHMARK(BM_BoardFrameWithEightPours)->Unit(benchmark::kMicrosecond);

}  // namespace
