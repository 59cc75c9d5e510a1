// decant-levels: the level catalogue's command-line tool. Generates the catalogue
// from a seed, proves every level, prints solutions, tap scripts and difficulty figures.
#include <algorithm>
#include <array>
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
#include "puzzle/color_vision.h"
#include "puzzle/dead_end.h"
#include "puzzle/difficulty.h"
#include "puzzle/level_catalogue.h"
#include "puzzle/level_generator.h"
#include "puzzle/solver.h"

namespace {

using namespace puzzle;

// This text is itself a printf format: main fills its placeholders in order with the seed, the
// catalogue count, the games per level and the catalogue path. A new placeholder needs a matching
// argument there, and a literal percent sign has to be doubled.
constexpr const char* kUsage = R"(Usage: decant-levels COMMAND [OPTIONS]

Commands:
  generate [--seed N] [--count N] [--threads N] [--out FILE]
      Make a catalogue (default seed %llu, %d levels) and write it to FILE, or to
      standard output. The same seed gives the same bytes on every machine, whatever
      the number of threads (default: the machine's cores, at most 8).
  verify [FILE] [--generated FIRST-LAST]
      Check every level: at most 15 bottles, each colour exactly four layers,
      FillingBottles equal to the colours, an empty bottle, palette colours, no
      bottle complete from the start, proven solvable without extra tubes, and at
      least 1000 levels. Then the same for the levels past the catalogue, generated
      on the fly (default 1001-3000; 0 skips them). Exits 1 naming the first bad level.
  solve LEVEL [--script] [--catalogue FILE]
      Print a shortest pour sequence for a level number (level 500 plays entry
      1000; a number past the catalogue plays its generated board); with --script,
      a headless-driver script that plays it.
  dead-end LEVEL [--catalogue FILE]
      A headless-driver script that pours the level's first board into a dead end (the
      last pour filling no bottle), expects the dead-end notice, undoes that pour with
      the notice's Undo, and solves the level from there. It opens no screen.
  stats [FILE] [--games N] [--png FILE]
      Per level number, as the game plays them (level 500 plays entry 1000): colours,
      bottles, empty bottles, shortest solution, the share of N random legal games
      (default %d) that reach a board from which no solution exists, and the
      difficulty the catalogue is ordered by, pours x (1 + that share). Then the means
      per band of 50 levels, the steps from one level to the next that get easier,
      and entries that repeat another up to colour renaming and bottle order (exit 1
      if any). With --png, draws the curve: band means of the solution length (blue,
      10 pours a grid line, 50 at the top), of the dead-end share (orange, all games
      at the top) and of the difficulty (black, 100 at the top) over the per-level
      values, a grid line every 100 levels.
  palette [FILE]
      The palette's colour differences (CIEDE2000) for every pair, for normal vision
      and under simulated deuteranopia and protanopia (Machado et al. 2009, severity
      1.0), with the number of levels each pair shares. Exits 1 if two colours that
      share a level differ by less than 15 in any of the three.

FILE defaults to the committed catalogue, %s.
Exit status: 0 success, 1 a bad level or failed solve, 2 bad usage or unreadable file.
)";

// DECANT_DATA_DIR is a macro set when the tool is built, so the default path does not depend on
// the directory the tool is run from.
std::string default_catalogue() {
  return std::string(DECANT_DATA_DIR) + "/levels/levels.json";
}

// Returns the exit status for bad usage, so a command can report and leave in one statement:
// return usage_error(...).
int usage_error(const std::string& message) {
  std::fprintf(stderr, "decant-levels: %s (see decant-levels --help)\n", message.c_str());
  return 2;
}

// Accepts plain decimal digits alone, so a sign, a space or a suffix is refused, which strtoull by
// itself would let through. On a false return `value` may already have been overwritten, as
// happens on overflow.
bool parse_number(const std::string& text, unsigned long long& value) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so anything longer is refused
  // before it is converted.
  if (text.empty() || text.size() > 20) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // strtoull reports overflow through errno and leaves it alone on success, so it has to be
  // cleared first. A 20-digit number such as 99999999999999999999 passes the length test and is
  // caught here.
  errno = 0;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0;
}

// Prints the loader's own message on failure; the commands then return 2, the status for an
// unreadable file.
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
    // The inner block closes the stream before the rename below, since some platforms refuse to
    // rename a file that is still open.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // The flush pushes buffered bytes out while the result can still be tested, so a full disk
    // shows up here and the destination keeps its old content.
    if (!out || !out.write(content.data(), static_cast<std::streamsize>(content.size())) ||
        !out.flush()) {
      std::fprintf(stderr, "decant-levels: %s: cannot write\n", temporary.c_str());
      std::remove(temporary.c_str());
      return false;
    }
  }
  std::error_code failure;
  // The overload taking an error_code reports failure through `failure` instead of throwing, which
  // leaves room to delete the temporary file and print a message.
  std::filesystem::rename(temporary, path, failure);
  if (failure) {
    std::fprintf(stderr, "decant-levels: %s: %s\n", path.c_str(), failure.message().c_str());
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// Parses the options, generates the whole catalogue in memory and then writes it in one go, to
// standard output when no --out is given. A thread count of 0 means that none was asked for; the
// option itself accepts 1 to 256.
int run_generate(const std::vector<std::string>& args) {
  unsigned long long seed = kCatalogueSeed, count = kCatalogueCount, threads = 0;
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Checking here that a value follows keeps every args[++i] below inside the vector.
    if ((arg == "--seed" || arg == "--count" || arg == "--out" || arg == "--threads") &&
        i + 1 >= args.size())
      return usage_error(arg + " needs a value");
    if (arg == "--seed") {
      if (!parse_number(args[++i], seed)) return usage_error("--seed needs a whole number");
    } else if (arg == "--count") {
      // The upper bound also keeps the later cast of `count` to int exact.
      if (!parse_number(args[++i], count) || count < 1 || count > 100000)
        return usage_error("--count needs a number from 1 to 100000");
    } else if (arg == "--threads") {
      if (!parse_number(args[++i], threads) || threads < 1 || threads > 256)
        return usage_error("--threads needs a number from 1 to 256");
    } else if (arg == "--out") {
      out = args[++i];
    } else {
      return usage_error("generate: unknown option " + arg);
    }
  }
  const auto start = std::chrono::steady_clock::now();
  std::string text = write_catalogue(
      generate_catalogue(seed, static_cast<int>(count), static_cast<unsigned>(threads)));
  // The timing goes to standard error because standard output may be carrying the catalogue
  // itself.
  std::fprintf(stderr, "decant-levels: %llu levels generated in %.1f s\n", count,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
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
  // Reached when the value matches none of the enumerators above, so the function still returns a
  // printable string.
  return "?";
}

// The rules and a proof of solvability for one level; empty when it keeps them.
std::string level_problem(const leveldata& level, double* solve_seconds = nullptr) {
  std::string problem = check_level_rules(level);
  // A level that breaks the rules returns before the solver runs and leaves *solve_seconds
  // untouched, so a caller should initialise it.
  if (!problem.empty()) return problem;
  auto start = std::chrono::steady_clock::now();
  SolveResult result = solve(board_of(level));
  if (solve_seconds)
    *solve_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Giving up counts as a problem just as unsolvable does: a level passes when a solution was
  // found, not when the search merely failed to rule one out.
  if (result.status == SolveStatus::kSolved) return "";
  return std::string(status_text(result.status)) +
         (result.error.empty() ? "" : " (" + result.error + ")");
}

// Generates and proves levels first..last on a few threads; each level depends on its
// number alone, so the split changes nothing. Returns 0, or 1 naming the first bad level.
int verify_generated(const levelseditor& catalogue, int first, int last) {
  // Both ends are included: 1001-3000 gives 2000 levels. The caller guarantees last >= first, so
  // the count is at least 1 and the median and maximum below have an element to read.
  const int count = last - first + 1;
  std::vector<std::string> problems(static_cast<std::size_t>(count));
  std::vector<double> generation_ms(static_cast<std::size_t>(count));
  // Shared work counter: each thread takes the next unclaimed index, so a slow level holds up one
  // thread and not a fixed share of the range.
  std::atomic<int> next{0};
  auto work = [&] {
    // The post-increment on the atomic hands each index to exactly one thread. That thread writes
    // only slot i of the two vectors, which were sized beforehand, so they need no lock.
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
  // hardware_concurrency() may return 0 when the count is unknown; the clamp turns that into one
  // thread and caps the pool at four.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  // Problems are read in level order after all threads have joined, so the level named is the
  // lowest bad one, whichever thread finished first.
  for (int i = 0; i < count; ++i)
    if (!problems[static_cast<std::size_t>(i)].empty()) {
      std::fprintf(stderr, "generated level %d: %s\n", first + i,
                   problems[static_cast<std::size_t>(i)].c_str());
      return 1;
    }
  // Sorting loses the link between a time and its level, which is fine because just the median and
  // maximum are printed. With 2000 times the median shown is element 1000, the upper of the middle
  // two.
  std::sort(generation_ms.begin(), generation_ms.end());
  std::printf(
      "levels %d-%d generated and verified, all solvable; generation median %.1f ms, max "
      "%.1f ms\n",
      first, last, generation_ms[generation_ms.size() / 2], generation_ms.back());
  return 0;
}

// Proves the catalogue's levels first, then checks its size, then hands the generated range to
// verify_generated. A bad entry is therefore reported before a catalogue that is too short, and
// generated levels are tried only once the catalogue has passed.
int run_verify(const std::vector<std::string>& args) {
  std::string path;
  unsigned long long first = 1001, last = 3000;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--generated") {
      if (i + 1 >= args.size()) return usage_error("--generated needs FIRST-LAST or 0");
      const std::string range = args[++i];
      const auto dash = range.find('-');
      // The single word 0 is tested before the range form, and first == 0 then serves as the mark
      // for skipping generated levels. A typed range cannot produce that mark, since it needs
      // first >= 1.
      if (range == "0") {
        // For "1001-3000" the dash is at position 4, giving "1001" and "3000". A second dash, as
        // in "1-2-3", stays in the right-hand part, where parse_number refuses it.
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
  // Starting below zero lets the first level become the slowest even if its measured time is 0, so
  // a level number from 1 is reported whenever there are levels.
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
  // Numbers inside the catalogue would play its own entries instead of generated boards. With 1000
  // entries, 1001 is the lowest start accepted.
  if (first <= levels.size()) {
    std::fprintf(stderr, "decant-levels: --generated must start past the catalogue (%zu)\n",
                 levels.size());
    return 2;
  }
  return verify_generated(catalogue.levels, static_cast<int>(first), static_cast<int>(last));
}

// Finds the board the game plays for a level number, solves it, and prints either a readable list
// of pours or the script made from the same moves.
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
      // The first number is taken as the level. A second one fails the have_level test and ends up
      // as an unexpected argument instead of replacing the first.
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
  // This bound has to come before the cast to int below.
  if (level > 1'000'000) return usage_error("solve needs a LEVEL number up to 1000000");
  const std::optional<leveldata> found =
      level_for_number(catalogue.levels, static_cast<int>(level));
  if (!found) {
    std::fprintf(stderr, "decant-levels: %s: level %llu has no board (%zu entries)\n", path.c_str(),
                 level, catalogue.levels.Levels.size());
    return 1;
  }
  const leveldata& data = *found;
  // Numbers past the last entry come from the generator, so for them the heading says "generated"
  // and `entry` is not printed.
  const bool generated = level > catalogue.levels.Levels.size();
  const int entry = catalogue_entry_for_level(static_cast<int>(level));
  SolveResult result = solve(board_of(data));
  if (result.status != SolveStatus::kSolved) {
    // The temporary strings whose c_str() is passed here live until the end of the full call, so
    // the pointers stay valid while fprintf reads them. Storing such a pointer in a variable first
    // would leave it dangling.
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

// Random legal play (seeded by the level) until a pour that fills no bottle leaves the
// board dead; the board before that pour is solvable, which the script then shows.
int run_dead_end(const std::vector<std::string>& args) {
  std::string path = default_catalogue();
  unsigned long long level = 0;
  bool have_level = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--catalogue" && i + 1 < args.size()) {
      path = args[++i];
    } else if (!have_level && parse_number(args[i], level)) {
      have_level = true;
    } else {
      return usage_error("dead-end does not take " + args[i]);
    }
  }
  if (!have_level || level < 1 || level > 1'000'000)
    return usage_error("dead-end needs a LEVEL number from 1 to 1000000");
  Catalogue catalogue;
  if (!load_or_report(path, catalogue)) return 2;
  const std::optional<leveldata> found = level_for_number(catalogue.levels, static_cast<int>(level));
  if (!found) {
    std::fprintf(stderr, "decant-levels: level %llu has no board\n", level);
    return 1;
  }
  const BoardSession start = BoardSession::from_level(*found);
  constexpr int kMostPours = 30;
  // The seed depends on the level number alone, so the same level and catalogue replay the same
  // random games. Level 1 gives 7936 and level 2 gives 15855.
  SplitMix64 random(level * 7919 + 17);
  // Turns one pour into a script step: a comment line, a tap on the source, two frames, a tap on
  // the target and a three-second wait. The comment counts bottles from 1, while
  // bottle_object_path gets the index from 0 and the number of bottles on the board.
  auto pour_text = [](const Pour& p, int index, int bottles) {
    return "# pour " + std::to_string(index) + ": bottle " + std::to_string(p.source + 1) +
           " into bottle " + std::to_string(p.target + 1) + "\ntap " +
           bottle_object_path(p.source, bottles) + "\nframes 2\ntap " +
           bottle_object_path(p.target, bottles) + "\nwait 3\n";
  };
  // Every attempt restarts from the same board, but the random generator carries on from where it
  // was, so the attempts are not copies of one game.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    BoardSession board = start;
    std::vector<Pour> pours;
    for (int step = 0; step < kMostPours && !board.level_complete(); ++step) {
      // Collects each ordered pair of bottles the rules allow, because pouring a into b and b into
      // a are different moves.
      std::vector<Pour> choices;
      for (int a = 0; a < board.size(); ++a)
        for (int b = 0; b < board.size(); ++b)
          if (board.check_pour(a, b) == PourRefusal::kNone) choices.push_back({a, b});
      // With no legal pour left the game is stuck, and this attempt is dropped for a new one.
      if (choices.empty()) break;
      const Pour pick = choices[random.below(choices.size())];
      // Copied before the pour for two uses: comparing the number of filled bottles, and solving
      // from the position that Undo returns to.
      const BoardSession before = board;
      // The three stages run back to back under one id, so the pour is complete before the board
      // is examined or the next choice is made.
      const int id = board.begin_pour(pick.source, pick.target);
      board.land_pour(id);
      board.commit_pour(id);
      pours.push_back(pick);
      // The cheap comparison of filled bottles comes first and spares the dead-end check for a
      // pour that filled one. Such a pour does not end the game; play simply goes on from the new
      // board.
      if (board.filled_count() != before.filled_count() ||
          check_dead_end(board).outlook != BoardOutlook::kDead)
        continue;
      const SolveResult rest = solve(before.committed_board());
      // An earlier pour that filled a bottle may already have killed the board, since the test
      // above passes over it. The position before this pour then has no solution to show, so the
      // attempt is abandoned.
      if (rest.status != SolveStatus::kSolved) break;
      const int bottles = board.size();
      std::string out = "# Pours level " + std::to_string(level) + " into a dead end in " +
                        std::to_string(pours.size()) + " pours, undoes the last and solves " +
                        "the level in " + std::to_string(rest.moves.size()) + " more.\n";
      for (std::size_t i = 0; i < pours.size(); ++i)
        out += pour_text(pours[i], static_cast<int>(i + 1), bottles);
      // The order matters: the notice must be seen before its Undo is tapped, and must be gone
      // before the remaining taps reach the bottles.
      out += "expect Canvas/DeadEnd/Panel active true\n";
      out += "tap Canvas/DeadEnd/Panel/Box/Undo\nwait 0.5\n";
      out += "expect Canvas/DeadEnd/Panel active false\n";
      // Numbering continues past the undone pour: after 9 random pours the solution starts at pour
      // 10. These moves were found for the position before the last pour, so they fit the board
      // only after the Undo.
      for (std::size_t i = 0; i < rest.moves.size(); ++i)
        out += pour_text(rest.moves[i], static_cast<int>(pours.size() + i + 1), bottles);
      std::fputs(out.c_str(), stdout);
      return 0;
    }
  }
  std::fprintf(stderr, "decant-levels: level %llu: no dead end found\n", level);
  return 1;
}

// Measures every entry on several threads, then goes through the level numbers in order to print
// rows, fill the band sums and gather the chart's values. The comparison of neighbouring levels
// and the search for repeated boards reuse the same figures.
int run_stats(const std::vector<std::string>& args) {
  std::string path, png;
  unsigned long long games = kDifficultyGames;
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
  const auto& entries = catalogue.levels.Levels;
  // Figures per level number as the game plays them: level 500 plays entry 1000, so
  // entry 500 is never played and level 1000 repeats the halfway board.
  const std::size_t count = entries.size();
  // Converts a level number from 1 to an entry index from 0. In a catalogue of 600 entries, level
  // 500 would point at index 999, which does not exist, so it falls back to its own index 499.
  auto entry_of = [&](std::size_t number) {
    const int entry = catalogue_entry_for_level(static_cast<int>(number));
    return static_cast<std::size_t>(entry) < count ? static_cast<std::size_t>(entry) : number - 1;
  };
  // Figures and keys are indexed by entry, not by level number, so lookups by level have to go
  // through entry_of. Each slot is written by the one thread that claimed its index and read after
  // the join.
  std::vector<Difficulty> figures(count);
  std::vector<std::string> keys(count);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      const Board board = board_of(entries[i]);
      figures[i] = measure_difficulty(board, static_cast<int>(games));
      keys[i] = canonical_key(board);
    }
  };
  // At least one thread even when the core count is reported as 0, and at most eight.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();

  constexpr std::size_t kBand = 50;
  struct Sum {
    double colors = 0, bottles = 0, empty = 0, pours = 0, dead = 0, score = 0;
    int levels = 0;
  };
  // Division rounded up, so a last, partial band has its own sum: 1000 levels give 20 bands and
  // 1010 give 21.
  std::vector<Sum> sums((count + kBand - 1) / kBand);
  std::vector<levels_tool::LevelFigures> chart;
  std::printf("level entry colours bottles empty pours dead_share difficulty\n");
  int failures = 0;
  for (std::size_t number = 1; number <= count; ++number) {
    const std::size_t e = entry_of(number);
    const leveldata& level = entries[e];
    const Difficulty& d = figures[e];
    const int colors = level.FillingBottles;
    const int bottles = static_cast<int>(level.TotalNumberofBottles.size());
    const int empty = static_cast<int>(
        std::count_if(level.TotalNumberofBottles.begin(), level.TotalNumberofBottles.end(),
                      [](const TotalBottles& b) { return b.ColorsInBottle.empty(); }));
    // A level without a solution has no figures to average, so it prints its status in place of
    // them, stays out of the sums and the chart, and makes the command exit with 1.
    if (d.status != SolveStatus::kSolved) {
      std::printf("%5zu %5zu %7d %7d %5d %s\n", number, e + 1, colors, bottles, empty,
                  status_text(d.status));
      ++failures;
      continue;
    }
    std::printf("%5zu %5zu %7d %7d %5d %5d %10.2f %10.1f\n", number, e + 1, colors, bottles, empty,
                d.pours, d.dead_share, d.score);
    chart.push_back({d.pours, d.dead_share, d.score});
    // Subtracting 1 first puts level 50 in band 0 and level 51 in band 1.
    Sum& sum = sums[(number - 1) / kBand];
    sum.colors += colors;
    sum.bottles += bottles;
    sum.empty += empty;
    sum.pours += d.pours;
    sum.dead += d.dead_share;
    sum.score += d.score;
    ++sum.levels;
  }
  std::printf(
      "\nlevels     colours bottles  empty  pours  dead_share  difficulty  (means per band of "
      "%zu)\n",
      kBand);
  for (std::size_t g = 0; g < sums.size(); ++g) {
    const Sum& s = sums[g];
    // A band in which no level was solved is left out, which also avoids dividing by zero.
    if (s.levels == 0) continue;
    const double n = s.levels;
    std::printf("%4zu-%-4zu %8.2f %7.2f %6.2f %6.2f %11.2f %11.1f\n", g * kBand + 1,
                std::min(count, (g + 1) * kBand), s.colors / n, s.bottles / n, s.empty / n,
                s.pours / n, s.dead / n, s.score / n);
  }

  // Steps from one level to the next that get easier: after a step up in colours they
  // are the breathers, and after the halfway board (level 500) the curve comes back
  // down to where it was. Elsewhere a drop within the noise of the random games (about
  // 3 %) says nothing; larger ones should be few and small.
  constexpr double kNoise = 0.03;
  // Every easier step lands in exactly one of the four groups, so breathers, after_halfway, noise
  // and others add up to `easier`.
  int easier = 0, breathers = 0, after_halfway = 0, noise = 0, others = 0;
  double worst = 0;
  std::size_t worst_level = 0;
  for (std::size_t number = 2; number <= count; ++number) {
    const Difficulty& before = figures[entry_of(number - 1)];
    const Difficulty& now = figures[entry_of(number)];
    // The second test protects the division below from a score of zero.
    if (now.score >= before.score || before.score <= 0) continue;
    ++easier;
    // The drop is relative to the earlier level: from 50 to 49 is 0.02 and counts as noise, from
    // 50 to 45 is 0.10 and goes to the others.
    const double drop = 1.0 - now.score / before.score;
    // The tests run from the most specific cause to the least, so a drop that follows a step up in
    // colours is a breather however large it is.
    if (entries[entry_of(number)].FillingBottles > entries[entry_of(number - 1)].FillingBottles) {
      ++breathers;
    } else if (number == 501 && entry_of(500) != 499) {
      // The second condition makes sure level 500 really plays another entry; in a short catalogue
      // it plays its own, and a drop at 501 is then judged by its size.
      ++after_halfway;
    } else if (drop <= kNoise) {
      ++noise;
    } else {
      ++others;
      if (drop > worst) worst = drop, worst_level = number;
    }
  }
  std::printf(
      "\n%d of %zu steps get easier: %d breathers right after a step up in colours, %d after "
      "the halfway level, %d by at most %.0f %% (the noise of the random games) and %d by "
      "more",
      easier, count > 0 ? count - 1 : 0, breathers, after_halfway, noise, kNoise * 100.0, others);
  if (others > 0) std::printf(" (at most %.0f %%, at level %zu)", worst * 100.0, worst_level);
  std::printf("\n");
  std::vector<std::string> sorted_keys = keys;
  // std::unique joins only equal neighbours, so the keys have to be sorted first. The result
  // counts the surplus copies: three boards with the same key give 2.
  std::sort(sorted_keys.begin(), sorted_keys.end());
  const auto repeats = static_cast<std::size_t>(
      sorted_keys.end() - std::unique(sorted_keys.begin(), sorted_keys.end()));
  std::printf("%zu entries repeat another up to colour renaming and bottle order\n", repeats);
  // The chart is drawn after the tables are printed, so a picture that cannot be written still
  // leaves the figures on standard output; the exit status is then 2, whatever the levels showed.
  if (!png.empty()) {
    const std::string problem =
        levels_tool::write_difficulty_chart(png, chart, static_cast<int>(kBand));
    if (!problem.empty()) {
      std::fprintf(stderr, "decant-levels: %s\n", problem.c_str());
      return 2;
    }
  }
  return failures == 0 && repeats == 0 ? 0 : 1;
}

// The palette seen three ways: for every two colours, CIEDE2000 for normal vision and
// under simulated deuteranopia and protanopia. Pairs that share a level must keep
// kMinSeenDifference in all three.
int run_palette(const std::vector<std::string>& args) {
  // Works in three passes: measure every pair of palette colours, count the levels in which each
  // pair meets, then print the table and judge the pairs that do meet.
  std::string path;
  for (const std::string& arg : args) {
    if (!path.empty()) return usage_error("palette takes at most one FILE");
    path = arg;
  }
  if (path.empty()) path = default_catalogue();
  Catalogue catalogue;
  if (!load_or_report(path, catalogue)) return 2;
  const auto& palette = catalogue.palette;
  const std::size_t n = palette.size();
  // Indexed by the two colours and then by the kind of vision. Just the half with i < j is filled,
  // here and in the tables below, because each pair is handled once.
  std::vector<std::vector<std::array<double, kVisions.size()>>> seen(
      n, std::vector<std::array<double, kVisions.size()>>(n));
  std::vector<std::vector<bool>> short_of(n, std::vector<bool>(n, false));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      for (std::size_t v = 0; v < kVisions.size(); ++v) {
        seen[i][j][v] = seen_difference(palette[i].color, palette[j].color, kVisions[v]);
        // Falling short under one kind of vision is enough to mark the pair.
        if (seen[i][j][v] < kMinSeenDifference) short_of[i][j] = true;
      }
  // Which pairs of colours meet on one board, and the levels that hold a pair too close.
  std::vector<std::vector<int>> shared(n, std::vector<int>(n, 0));
  int failing_levels = 0;
  for (const leveldata& level : catalogue.levels.Levels) {
    // Flags rather than counts, so a colour spread over several bottles still counts once for its
    // level. Colours are matched by exact equality with a palette entry.
    std::vector<bool> present(n, false);
    for (const TotalBottles& bottle : level.TotalNumberofBottles)
      for (const Rgba& color : bottle.ColorsInBottle)
        for (std::size_t i = 0; i < n; ++i)
          if (palette[i].color == color) present[i] = true;
    bool fails = false;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j)
        if (present[i] && present[j]) {
          ++shared[i][j];
          fails = fails || short_of[i][j];
        }
    // Adds 1 for a failing level and 0 otherwise, so a level that holds several close pairs is
    // counted once.
    failing_levels += fails;
  }
  std::printf("%-24s %8s %13s %11s %7s\n", "pair (CIEDE2000)", "normal", "deuteranopia",
              "protanopia", "levels");
  std::array<double, kVisions.size()> least;
  // A starting value far above the real differences, so the first pair measured replaces it.
  least.fill(1e9);
  std::array<std::string, kVisions.size()> least_pair;
  int failing_pairs = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const std::string pair = palette[i].name + " / " + palette[j].name;
      // The columns rely on the order of kVisions matching the heading: normal, deuteranopia,
      // protanopia. Reordering that array would put figures under the wrong names without any
      // error.
      std::printf("%-24s %8.1f %13.1f %11.1f %7d%s\n", pair.c_str(), seen[i][j][0], seen[i][j][1],
                  seen[i][j][2], shared[i][j], short_of[i][j] ? "  too close" : "");
      // The minimum runs over all pairs, including those that share no level, so it can lie below
      // the wanted difference while the command still succeeds.
      for (std::size_t v = 0; v < kVisions.size(); ++v)
        if (seen[i][j][v] < least[v]) least[v] = seen[i][j][v], least_pair[v] = pair;
      // A close pair is a failure only if some level holds both colours; otherwise the table marks
      // it and the exit status stays 0.
      if (short_of[i][j] && shared[i][j] > 0) ++failing_pairs;
    }
  std::printf("\nleast difference (wanted at least %.0f for colours that share a level):\n",
              kMinSeenDifference);
  for (std::size_t v = 0; v < kVisions.size(); ++v)
    std::printf("  %-13s %5.1f  %s\n", std::string(vision_name(kVisions[v])).c_str(), least[v],
                least_pair[v].c_str());
  if (failing_pairs == 0) {
    std::printf("every pair of colours that shares a level keeps it\n");
    return 0;
  }
  std::printf("%d pairs that share a level are too close; %d levels hold one\n", failing_pairs,
              failing_levels);
  return 1;
}

}  // namespace

// Drops the program name, answers a request for help, and passes the arguments after the command
// word to its function, whose result becomes the exit status.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage_error("no command given");
  // Help is looked for among all arguments before any command runs, so "solve 5 --help" prints the
  // usage and solves nothing.
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h" || arg == "help") {
      std::printf(kUsage, static_cast<unsigned long long>(kCatalogueSeed), kCatalogueCount,
                  kDifficultyGames, default_catalogue().c_str());
      return 0;
    }
  // Copied before the erase, which would otherwise invalidate a reference to the first element.
  std::string command = args.front();
  args.erase(args.begin());
  if (command == "generate") return run_generate(args);
  if (command == "verify") return run_verify(args);
  if (command == "solve") return run_solve(args);
  if (command == "stats") return run_stats(args);
  if (command == "palette") return run_palette(args);
  if (command == "dead-end") return run_dead_end(args);
  return usage_error("unknown command " + command);
}
