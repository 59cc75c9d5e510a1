// Proving every catalogue level solvable (target: 5 s in all on one core), loading the
// catalogue (target: 20 ms) and generating levels past it. Prints the slowest level to
// solve.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_smoke.h"
#include "puzzle/level_catalogue.h"
#include "puzzle/level_generator.h"
#include "puzzle/solver.h"

namespace {

using namespace puzzle;

// Three benchmarks share this path or the level generator, and each times its work differently.
// The proving run loads the catalogue and builds its boards before the loop, so only solving is
// measured, with a second clock around each level to find the slowest. The loading run times whole
// loads, and the generating run keeps one sample per level and sorts them after the loop for its
// percentiles.
const std::string kCatalogue = std::string(DECANT_DATA_DIR) + "/levels/levels.json";

// Ends the process with status 2 if loading fails, so the proving run can't report figures for a
// catalogue that didn't load.
Catalogue load_or_die() {
  Catalogue catalogue;
  std::string error;
  if (!load_catalogue(kCatalogue, catalogue, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  return catalogue;
}

void BM_ProveAllLevels(benchmark::State& state) {
  Catalogue catalogue = load_or_die();
  std::vector<Board> boards;
  for (const leveldata& level : catalogue.levels.Levels) boards.push_back(board_of(level));
  double slowest = 0.0;
  std::size_t slowest_level = 0, unsolved = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < boards.size(); ++i) {
      auto start = std::chrono::steady_clock::now();
      SolveResult result = solve(boards[i]);
      double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // Both assignments hang on the one condition. The maximum carries across iterations, a tie
      // keeps the earlier level, and index 0 is reported as level 1.
      if (seconds > slowest) slowest = seconds, slowest_level = i + 1;
      // Adds up over iterations: one level left unsolved in each of 3 passes counts as 3.
      if (result.status != SolveStatus::kSolved) ++unsolved;
      benchmark::DoNotOptimize(result);
    }
  }
  state.counters["levels"] = static_cast<double>(boards.size());
  state.counters["slowest_level"] = static_cast<double>(slowest_level);
  state.counters["slowest_ms"] = slowest * 1000.0;
  state.counters["unsolved"] = static_cast<double>(unsolved);
  std::printf("slowest level to prove: %zu (%.1f ms)\n", slowest_level, slowest * 1000.0);
}
BENCHMARK(BM_ProveAllLevels)->Unit(benchmark::kMillisecond)->Iterations(decant_bench::workload(3, 1));

void BM_LoadCatalogue(benchmark::State& state) {
  for (auto _ : state) {
    // Declared inside the loop so that each pass fills a fresh catalogue; destroying it is timed
    // too.
    Catalogue catalogue;
    std::string error;
    bool ok = load_catalogue(kCatalogue, catalogue, error);
    if (!ok) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(catalogue);
  }
}
BENCHMARK(BM_LoadCatalogue)->Unit(benchmark::kMillisecond);

// A level past the catalogue is made while the gameplay screen loads (target: p99 at
// most 50 ms on one core). Times levels 1001 to 1500 one by one.
void BM_GenerateLevelPastTheCatalogue(benchmark::State& state) {
  const int last = decant_bench::workload(1500, 1010);
  std::vector<double> ms;
  for (auto _ : state) {
    // Leaves only the last pass's samples for the figures below.
    ms.clear();
    for (int number = 1001; number <= last; ++number) {
      auto start = std::chrono::steady_clock::now();
      leveldata level = generate_level(number);
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
      benchmark::DoNotOptimize(level);
    }
  }
  std::sort(ms.begin(), ms.end());
  // With 500 sorted samples this is index 250, the upper of the two middle ones; p99 is index 495,
  // with four above it. With 10 samples p99 is index 9, the same as the maximum.
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  state.counters["max_ms"] = ms.back();
  std::printf("generating levels 1001-%d: median %.2f ms, p99 %.2f ms, max %.2f ms\n", last,
              ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
}
BENCHMARK(BM_GenerateLevelPastTheCatalogue)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
