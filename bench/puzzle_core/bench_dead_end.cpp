// The dead-end check on the largest boards (the levels of fourteen bottles) as random
// play meets them: every board after every pour of 400 random legal games, with none,
// one or two extra tubes. Prints median, p99 and maximum per check; targets on one core:
// p99 at most 5 ms, maximum at most 25 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "puzzle/dead_end.h"
#include "puzzle/level_catalogue.h"
#include "puzzle/level_generator.h"

namespace {

using namespace puzzle;

// Plays random games on the largest levels and returns each position met, copied before its pour.
// The fixed seed repeats the same games on every run, with a different sequence for each tube
// count. A catalogue that fails to load ends the process.
std::vector<Board> boards_from_random_play(int tubes) {
  Catalogue catalogue;
  std::string error;
  if (!load_catalogue(std::string(DECANT_DATA_DIR) + "/levels/levels.json", catalogue, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  std::vector<int> largest;
  std::size_t most = 0;
  for (const leveldata& level : catalogue.levels.Levels)
    most = std::max(most, level.TotalNumberofBottles.size());
  // A second pass, because the greatest bottle count is known only after all levels are seen;
  // every level that ties for it is kept.
  for (std::size_t i = 0; i < catalogue.levels.Levels.size(); ++i)
    if (catalogue.levels.Levels[i].TotalNumberofBottles.size() == most)
      largest.push_back(static_cast<int>(i));
  SplitMix64 random(2026 + static_cast<std::uint64_t>(tubes));
  std::vector<Board> boards;
  const int games = decant_bench::workload(400, 10);
  for (int game = 0; game < games; ++game) {
    Board board = board_of(catalogue.levels.Levels[largest[random.below(largest.size())]]);
    for (int t = 0; t < tubes; ++t) board.emplace_back();
    for (int pour = 0; pour < 80; ++pour) {
      // Stored before the search for legal pours, so the starting board and a board with no pour
      // left are both included. A game gives from 1 to 80 boards.
      boards.push_back(board);
      std::vector<Pour> legal;
      for (int i = 0; i < static_cast<int>(board.size()); ++i)
        for (int j = 0; j < static_cast<int>(board.size()); ++j)
          if (i != j && can_pour(board[i], board[j])) legal.push_back({i, j});
      // Must come before the draw below, which would otherwise index an empty list.
      if (legal.empty()) break;
      const Pour p = legal[random.below(legal.size())];
      apply_pour(board[p.source], board[p.target]);
    }
  }
  return boards;
}

// Times each check separately, since percentiles need single samples; the framework's own time
// covers a whole pass over the boards.
void BM_DeadEndCheck(benchmark::State& state) {
  const int tubes = static_cast<int>(state.range(0));
  const std::vector<Board> boards = boards_from_random_play(tubes);
  std::vector<double> ms;
  int dead = 0, unknown = 0;
  std::uint64_t most_states = 0;
  for (auto _ : state) {
    // Samples and tallies restart with each pass and so describe the last one, while most_states
    // keeps its maximum across passes.
    ms.clear();
    dead = unknown = 0;
    for (const Board& board : boards) {
      const auto start = std::chrono::steady_clock::now();
      const DeadEndResult result = check_dead_end(board);
      // The clock is read before push_back runs, so growth of the vector stays out of the sample.
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
      dead += result.outlook == BoardOutlook::kDead;
      unknown += result.outlook == BoardOutlook::kUnknown;
      most_states = std::max(most_states, result.states);
      benchmark::DoNotOptimize(result);
    }
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  // Integer division keeps the index below the size: 1,000 samples read entry 990 here and entry
  // 500 for the median. Each game stores at least one board, so the list is not empty.
  const double p99 = sorted[sorted.size() * 99 / 100];
  const double worst = sorted.back();
  state.counters["checks"] = static_cast<double>(boards.size());
  state.counters["median_ms"] = median;
  state.counters["p99_ms"] = p99;
  state.counters["max_ms"] = worst;
  state.counters["dead"] = dead;
  state.counters["unknown"] = unknown;
  std::printf(
      "dead-end check, %d extra tube(s): %zu boards (%d dead, %d unknown); per check median "
      "%.3f ms, p99 %.3f ms, max %.3f ms; most boards searched %llu\n",
      tubes, boards.size(), dead, unknown, median, p99, worst,
      static_cast<unsigned long long>(most_states));
}
// The argument is the number of extra empty tubes.
BENCHMARK(BM_DeadEndCheck)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
