// decant-levels: the level catalogue's command-line tool. Generates the catalogue
// from a seed, proves every level, prints solutions, tap scripts and difficulty figures.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "difficulty_chart.h"
#include "puzzle/board_layout.h"
#include "puzzle/dead_end.h"
#include "puzzle/level_catalogue.h"
#include "puzzle/level_generator.h"
#include "puzzle/solver.h"

namespace {

using namespace puzzle;

constexpr const char* kUsage = R"(Usage: decant-levels COMMAND [OPTIONS]

Commands:
  generate [--seed N] [--count N] [--out FILE]
      Make a catalogue (default seed %llu, %d levels) and write it to FILE, or to
      standard output. The same seed gives the same bytes on every machine.
  verify [FILE] [--generated FIRST-LAST]
      Check every level: at most 14 bottles, each colour exactly four layers,
      FillingBottles equal to the colours, an empty bottle, palette colours, no
      bottle complete from the start, proven solvable without extra tubes, and at
      least 1000 levels. Then the same for the levels past the catalogue, generated
      on the fly (default 1001-3000; 0 skips them). Exits 1 naming the first bad level.
  solve LEVEL [--script] [--catalogue FILE]
      Print a shortest pour sequence for a level number (level 500 plays entry
      1000; a number past the catalogue plays its generated board); with --script,
      a headless-driver script that plays it.
  stats [FILE] [--games N] [--png FILE]
      Per level: colours, bottles, shortest solution, states explored, and the
      share of N random legal games (default 40) that reach a board from which no
      solution exists; then the means per band of 50 levels. With --png, draws the
      curve: band means of the solution length (blue, 10 pours a grid line, 50 at
      the top) and of the dead-end share (orange, all games at the top) over the
      per-level values, a grid line every 100 levels.

FILE defaults to the committed catalogue, %s.
Exit status: 0 success, 1 a bad level or failed solve, 2 bad usage or unreadable file.
)";

std::string default_catalogue() {
  return std::string(DECANT_DATA_DIR) + "/levels/levels.json";
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "decant-levels: %s (see decant-levels --help)\n", message.c_str());
  return 2;
}

bool parse_number(const std::string& text, unsigned long long& value) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  errno = 0;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0;
}

bool load_or_report(const std::string& path, Catalogue& catalogue) {
  std::string error;
  if (load_catalogue(path, catalogue, error)) return true;
  std::fprintf(stderr, "decant-levels: %s\n", error.c_str());
  return false;
}

// Writes beside the destination and renames, so a failed run never leaves half a file.
bool write_file_atomically(const std::string& path, const std::string& content) {
  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(content.data(), static_cast<std::streamsize>(content.size())) ||
        !out.flush()) {
      std::fprintf(stderr, "decant-levels: %s: cannot write\n", temporary.c_str());
      std::remove(temporary.c_str());
      return false;
    }
  }
  std::error_code failure;
  std::filesystem::rename(temporary, path, failure);
  if (failure) {
    std::fprintf(stderr, "decant-levels: %s: %s\n", path.c_str(), failure.message().c_str());
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

int run_generate(const std::vector<std::string>& args) {
  unsigned long long seed = kCatalogueSeed, count = kCatalogueCount;
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if ((arg == "--seed" || arg == "--count" || arg == "--out") && i + 1 >= args.size())
      return usage_error(arg + " needs a value");
    if (arg == "--seed") {
      if (!parse_number(args[++i], seed)) return usage_error("--seed needs a whole number");
    } else if (arg == "--count") {
      if (!parse_number(args[++i], count) || count < 1 || count > 100000)
        return usage_error("--count needs a number from 1 to 100000");
    } else if (arg == "--out") {
      out = args[++i];
    } else {
      return usage_error("generate: unknown option " + arg);
    }
  }
  std::string text = write_catalogue(generate_catalogue(seed, static_cast<int>(count)));
  if (out.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  return write_file_atomically(out, text) ? 0 : 2;
}

const char* status_text(SolveStatus status) {
  switch (status) {
    case SolveStatus::kSolved:
      return "solved";
    case SolveStatus::kUnsolvable:
      return "unsolvable";
    case SolveStatus::kGaveUp:
      return "gave up";
  }
  return "?";
}

// The rules and a proof of solvability for one level; empty when it keeps them.
std::string level_problem(const leveldata& level, double* solve_seconds = nullptr) {
  std::string problem = check_level_rules(level);
  if (!problem.empty()) return problem;
  auto start = std::chrono::steady_clock::now();
  SolveResult result = solve(board_of(level));
  if (solve_seconds)
    *solve_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result.status == SolveStatus::kSolved) return "";
  return std::string(status_text(result.status)) +
         (result.error.empty() ? "" : " (" + result.error + ")");
}

// Generates and proves levels first..last on a few threads; each level depends on its
// number alone, so the split changes nothing. Returns 0, or 1 naming the first bad level.
int verify_generated(const levelseditor& catalogue, int first, int last) {
  const int count = last - first + 1;
  std::vector<std::string> problems(static_cast<std::size_t>(count));
  std::vector<double> generation_ms(static_cast<std::size_t>(count));
  std::atomic<int> next{0};
  auto work = [&] {
    for (int i = next++; i < count; i = next++) {
      auto start = std::chrono::steady_clock::now();
      std::optional<leveldata> level = level_for_number(catalogue, first + i);
      generation_ms[static_cast<std::size_t>(i)] =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      problems[static_cast<std::size_t>(i)] =
          level ? level_problem(*level) : std::string("no board for this number");
    }
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  for (int i = 0; i < count; ++i)
    if (!problems[static_cast<std::size_t>(i)].empty()) {
      std::fprintf(stderr, "generated level %d: %s\n", first + i,
                   problems[static_cast<std::size_t>(i)].c_str());
      return 1;
    }
  std::sort(generation_ms.begin(), generation_ms.end());
  std::printf(
      "levels %d-%d generated and verified, all solvable; generation median %.1f ms, max "
      "%.1f ms\n",
      first, last, generation_ms[generation_ms.size() / 2], generation_ms.back());
  return 0;
}

int run_verify(const std::vector<std::string>& args) {
  std::string path;
  unsigned long long first = 1001, last = 3000;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--generated") {
      if (i + 1 >= args.size()) return usage_error("--generated needs FIRST-LAST or 0");
      const std::string range = args[++i];
      const auto dash = range.find('-');
      if (range == "0") {
        first = last = 0;
      } else if (dash == std::string::npos || !parse_number(range.substr(0, dash), first) ||
                 !parse_number(range.substr(dash + 1), last) || first < 1 || last < first ||
                 last > 1'000'000) {
        return usage_error("--generated needs FIRST-LAST (1 to 1000000) or 0");
      }
    } else if (path.empty()) {
      path = args[i];
    } else {
      return usage_error("verify takes at most one FILE");
    }
  }
  if (path.empty()) path = default_catalogue();
  Catalogue catalogue;
  if (!load_or_report(path, catalogue)) return 2;
  const auto& levels = catalogue.levels.Levels;
  double slowest = -1.0, total = 0.0;
  std::size_t slowest_level = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    double seconds = 0.0;
    std::string problem = level_problem(levels[i], &seconds);
    total += seconds;
    if (seconds > slowest) slowest = seconds, slowest_level = i + 1;
    if (!problem.empty()) {
      std::fprintf(stderr, "%s: level %zu: %s\n", path.c_str(), i + 1, problem.c_str());
      return 1;
    }
  }
  if (levels.size() < 1000) {
    std::fprintf(stderr, "%s: %zu levels; at least 1000 are needed (level 500 plays entry 1000)\n",
                 path.c_str(), levels.size());
    return 1;
  }
  std::printf(
      "%s: %zu levels verified, all solvable; solving took %.3f s, slowest level %zu "
      "(%.1f ms)\n",
      path.c_str(), levels.size(), total, slowest_level, slowest * 1000.0);
  if (first == 0) return 0;
  if (first <= levels.size()) {
    std::fprintf(stderr, "decant-levels: --generated must start past the catalogue (%zu)\n",
                 levels.size());
    return 2;
  }
  return verify_generated(catalogue.levels, static_cast<int>(first), static_cast<int>(last));
}

int run_solve(const std::vector<std::string>& args) {
  std::string path = default_catalogue();
  bool script = false;
  unsigned long long level = 0;
  bool have_level = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--script") {
      script = true;
    } else if (args[i] == "--catalogue") {
      if (i + 1 >= args.size()) return usage_error("--catalogue needs a FILE");
      path = args[++i];
    } else if (!have_level && parse_number(args[i], level)) {
      have_level = true;
    } else {
      return usage_error("solve: unexpected argument " + args[i]);
    }
  }
  if (!have_level || level < 1) return usage_error("solve needs a LEVEL number from 1");
  Catalogue catalogue;
  if (!load_or_report(path, catalogue)) return 2;
  if (level > 1'000'000) return usage_error("solve needs a LEVEL number up to 1000000");
  const std::optional<leveldata> found =
      level_for_number(catalogue.levels, static_cast<int>(level));
  if (!found) {
    std::fprintf(stderr, "decant-levels: %s: level %llu has no board (%zu entries)\n", path.c_str(),
                 level, catalogue.levels.Levels.size());
    return 1;
  }
  const leveldata& data = *found;
  const bool generated = level > catalogue.levels.Levels.size();
  const int entry = catalogue_entry_for_level(static_cast<int>(level));
  SolveResult result = solve(board_of(data));
  if (result.status != SolveStatus::kSolved) {
    std::fprintf(stderr, "decant-levels: level %llu: %s%s\n", level, status_text(result.status),
                 result.error.empty() ? "" : (" (" + result.error + ")").c_str());
    return 1;
  }
  int bottles = static_cast<int>(data.TotalNumberofBottles.size());
  if (script) {
    std::fputs(play_script(static_cast<int>(level), bottles, result.moves).c_str(), stdout);
    return 0;
  }
  std::printf("level %llu (%s): %zu pours%s, %llu states explored, %llu dead ends\n", level,
              generated ? "generated" : ("entry " + std::to_string(entry + 1)).c_str(),
              result.moves.size(), result.shortest ? " (shortest)" : "",
              static_cast<unsigned long long>(result.explored),
              static_cast<unsigned long long>(result.dead_ends));
  for (std::size_t i = 0; i < result.moves.size(); ++i)
    std::printf("%3zu. bottle %d -> bottle %d\n", i + 1, result.moves[i].source + 1,
                result.moves[i].target + 1);
  return 0;
}

// Share of random legal games that reach a board from which no solution exists; each
// game pours at random (pours that change nothing left out) until the board is dead,
// sorted, or 300 pours long. Seeded by the level number, so the figure repeats.
double dead_end_rate(const leveldata& level, int number, int games) {
  SplitMix64 random(0x5EEDull * static_cast<std::uint64_t>(number) + 1);
  int dead = 0;
  for (int game = 0; game < games; ++game) {
    Board board = board_of(level);
    for (int pour = 0; pour < 300 && !is_sorted(board); ++pour) {
      std::vector<Pour> legal;
      for (int i = 0; i < static_cast<int>(board.size()); ++i)
        for (int j = 0; j < static_cast<int>(board.size()); ++j)
          if (i != j && can_pour(board[i], board[j]) &&
              !(board[j].count == 0 && top_run(board[i]) == board[i].count))
            legal.push_back({i, j});
      if (legal.empty()) {
        ++dead;
        break;
      }
      const Pour p = legal[random.below(legal.size())];
      apply_pour(board[p.source], board[p.target]);
      if (check_dead_end(board).outlook == BoardOutlook::kDead) {
        ++dead;
        break;
      }
    }
  }
  return games > 0 ? static_cast<double>(dead) / games : 0.0;
}

int run_stats(const std::vector<std::string>& args) {
  std::string path, png;
  unsigned long long games = 40;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--png" || args[i] == "--games") {
      if (i + 1 >= args.size()) return usage_error(args[i] + " needs a value");
      if (args[i] == "--png") {
        png = args[++i];
      } else if (!parse_number(args[++i], games) || games > 10000) {
        return usage_error("--games needs a number from 0 to 10000");
      }
    } else if (path.empty()) {
      path = args[i];
    } else {
      return usage_error("stats takes at most one FILE");
    }
  }
  if (path.empty()) path = default_catalogue();
  Catalogue catalogue;
  if (!load_or_report(path, catalogue)) return 2;
  const auto& levels = catalogue.levels.Levels;
  struct Row {
    SolveResult result;
    double dead_rate = 0;
  };
  std::vector<Row> rows(levels.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < levels.size(); i = next++) {
      rows[i].result = solve(board_of(levels[i]));
      rows[i].dead_rate =
          dead_end_rate(levels[i], static_cast<int>(i) + 1, static_cast<int>(games));
    }
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();

  constexpr std::size_t kBand = 50;
  struct Sum {
    double colors = 0, bottles = 0, moves = 0, explored = 0, dead_rate = 0;
    int levels = 0;
  };
  std::vector<Sum> sums((levels.size() + kBand - 1) / kBand);
  std::vector<levels_tool::LevelFigures> figures;
  std::printf("level colours bottles pours explored dead_rate\n");
  int failures = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const SolveResult& result = rows[i].result;
    int colors = levels[i].FillingBottles;
    std::size_t bottles = levels[i].TotalNumberofBottles.size();
    if (result.status != SolveStatus::kSolved) {
      std::printf("%5zu %7d %7zu %s\n", i + 1, colors, bottles, status_text(result.status));
      ++failures;
      continue;
    }
    std::printf("%5zu %7d %7zu %5zu %8llu %9.2f\n", i + 1, colors, bottles, result.moves.size(),
                static_cast<unsigned long long>(result.explored), rows[i].dead_rate);
    figures.push_back({static_cast<int>(result.moves.size()), rows[i].dead_rate});
    Sum& sum = sums[i / kBand];
    sum.colors += colors;
    sum.bottles += static_cast<double>(bottles);
    sum.moves += static_cast<double>(result.moves.size());
    sum.explored += static_cast<double>(result.explored);
    sum.dead_rate += rows[i].dead_rate;
    ++sum.levels;
  }
  std::printf("\nlevels     colours bottles  pours  explored  dead_rate  (means per band of %zu)\n",
              kBand);
  for (std::size_t g = 0; g < sums.size(); ++g) {
    const Sum& s = sums[g];
    if (s.levels == 0) continue;
    double n = s.levels;
    std::printf("%4zu-%-4zu %8.2f %7.2f %6.2f %9.0f %10.2f\n", g * kBand + 1,
                std::min(levels.size(), (g + 1) * kBand), s.colors / n, s.bottles / n, s.moves / n,
                s.explored / n, s.dead_rate / n);
  }
  if (!png.empty()) {
    const std::string problem =
        levels_tool::write_difficulty_chart(png, figures, static_cast<int>(kBand));
    if (!problem.empty()) {
      std::fprintf(stderr, "decant-levels: %s\n", problem.c_str());
      return 2;
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage_error("no command given");
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h" || arg == "help") {
      std::printf(kUsage, static_cast<unsigned long long>(kCatalogueSeed), kCatalogueCount,
                  default_catalogue().c_str());
      return 0;
    }
  std::string command = args.front();
  args.erase(args.begin());
  if (command == "generate") return run_generate(args);
  if (command == "verify") return run_verify(args);
  if (command == "solve") return run_solve(args);
  if (command == "stats") return run_stats(args);
  return usage_error("unknown command " + command);
}
