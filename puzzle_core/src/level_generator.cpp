// Deterministic level generation. The catalogue is made in two steps: pools of random
// boards per shape, each proven solvable and measured (difficulty.h), then the levels
// in order, each taking the unused board of its shape nearest a target difficulty that
// climbs through every colour count and drops back after each step up in colours.
#include "puzzle/level_generator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "puzzle/difficulty.h"
#include "puzzle/solver.h"

namespace puzzle {
namespace {

// Search budget for a candidate: a board that needs more is dropped, which keeps
// proving the whole catalogue fast.
constexpr std::uint64_t kCandidateBudget = 120'000;
// Past the catalogue a level is made while the player waits: a smaller budget keeps
// generation quick, and candidates that need more are dropped as above.
constexpr std::uint64_t kEndlessCandidateBudget = 8'000;
// Candidates tried per level past the catalogue; the hardest of them is played.
constexpr int kEndlessCandidates = 8;

// The main shape's colour count rises segment by segment; early segments are short so
// players meet new colours quickly. From kFirstVariedColors on, some levels take
// another shape (see kind_of_level).
struct Segment {
  int first_level;
  int colors;
};
constexpr std::array<Segment, 11> kSegments = {{{1, 2},
                                                {4, 3},
                                                {11, 4},
                                                {26, 5},
                                                {51, 6},
                                                {91, 7},
                                                {141, 8},
                                                {211, 9},
                                                {301, 10},
                                                {411, 11},
                                                {541, 12}}};
constexpr int kFirstVariedColors = 10;

// Target difficulty: a segment climbs to this quantile of its main shape's pool, and
// the next starts this fraction below where the last one ended.
constexpr double kSegmentEndQuantile = 0.85;
constexpr double kFirstStartQuantile = 0.10;
constexpr double kBreather = 0.88;
// A level of another shape takes a board within these bounds of the target, else it
// falls back to the main shape.
constexpr double kVariantBelow = 0.97;
constexpr double kVariantAbove = 1.04;

// Solvable candidates per pool chunk; a chunk is the unit of work and of seeding.
constexpr int kChunk = 8;
constexpr int kChunkAttempts = 2'000'000;

LevelShape main_shape(int level) {
  int colors = kSegments.front().colors;
  for (const Segment& segment : kSegments)
    if (level >= segment.first_level) colors = segment.colors;
  return {colors, colors == 2 ? 1 : 2};
}

std::size_t segment_of(int level) {
  std::size_t index = 0;
  for (std::size_t s = 0; s < kSegments.size(); ++s)
    if (level >= kSegments[s].first_level) index = s;
  return index;
}

enum class Kind { kMain, kRoomy, kTight };

// Past kFirstVariedColors, two levels in five take another shape: a roomy one (more
// colours, three empty bottles) and a tight one (fewer bottles, one empty). The first
// levels of a segment stay in the main shape: they are the breather after the step.
// Where no board of the other shape comes near the target, the level keeps the main one.
Kind kind_of_level(int level) {
  const Segment& segment = kSegments[segment_of(level)];
  if (segment.colors < kFirstVariedColors || level < segment.first_level + 3) return Kind::kMain;
  switch (level % 5) {
    case 2:
      return Kind::kRoomy;
    case 4:
      return Kind::kTight;
    default:
      return Kind::kMain;
  }
}

// The shapes a varied level may take, most wanted first.
std::vector<LevelShape> variant_shapes(Kind kind, int main_colors) {
  if (kind == Kind::kRoomy) {
    if (main_colors >= 12) return {{12, 3}, {11, 3}};
    return {{main_colors + 1, 3}};
  }
  if (main_colors >= 12) return {{12, 1}, {10, 1}};
  return {{main_colors - 1, 1}, {main_colors - 2, 1}};
}

struct Candidate {
  leveldata level;
  Difficulty difficulty;
  std::string key;
};

leveldata shuffled_level(SplitMix64& random, const std::vector<PaletteEntry>& palette,
                         LevelShape shape) {
  // Pick the colours: a partial Fisher-Yates over the first colours of the palette,
  // which grow with the level, so early levels use the most distinct ones.
  std::vector<int> order(std::min(palette.size(), static_cast<std::size_t>(shape.colors) + 2));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  for (int i = 0; i < shape.colors; ++i)
    std::swap(order[i], order[i + random.below(order.size() - i)]);
  std::vector<Rgba> layers;
  for (int c = 0; c < shape.colors; ++c)
    for (int k = 0; k < kBottleCapacity; ++k) layers.push_back(palette[order[c]].color);
  for (std::size_t i = layers.size(); i > 1; --i) std::swap(layers[i - 1], layers[random.below(i)]);

  leveldata level;
  level.FillingBottles = shape.colors;
  for (int b = 0; b < shape.colors + shape.empty_bottles; ++b) {
    TotalBottles bottle;
    bottle.Name = "Bottle " + std::to_string(b + 1);
    if (b < shape.colors)
      bottle.ColorsInBottle.assign(layers.begin() + b * kBottleCapacity,
                                   layers.begin() + (b + 1) * kBottleCapacity);
    level.TotalNumberofBottles.push_back(std::move(bottle));
  }
  return level;
}

SolveOptions candidate_options(std::uint64_t budget) {
  SolveOptions options;
  options.shortest_budget = budget;
  options.max_states = budget;
  return options;
}

// A shuffled board that keeps the level rules, or nothing.
std::optional<leveldata> rule_keeping_board(SplitMix64& random,
                                            const std::vector<PaletteEntry>& palette,
                                            LevelShape shape) {
  leveldata level = shuffled_level(random, palette, shape);
  if (!check_level_rules(level).empty()) return std::nullopt;  // a bottle came out complete
  return level;
}

// One chunk of a pool: up to kChunk boards of `shape` proven solvable with a shortest
// solution, and measured. Depends on (seed, shape, chunk) alone.
std::vector<Candidate> pool_chunk(std::uint64_t seed, LevelShape shape, int chunk,
                                  const std::vector<PaletteEntry>& palette) {
  SplitMix64 seeder(seed ^ (static_cast<std::uint64_t>(shape.colors) << 48) ^
                    (static_cast<std::uint64_t>(shape.empty_bottles) << 40) ^
                    static_cast<std::uint64_t>(chunk));
  SplitMix64 random(seeder.next());
  const SolveOptions options = candidate_options(kCandidateBudget);
  std::vector<Candidate> found;
  for (int tried = 0; tried < kChunkAttempts && static_cast<int>(found.size()) < kChunk; ++tried) {
    std::optional<leveldata> level = rule_keeping_board(random, palette, shape);
    if (!level) continue;
    const Board board = board_of(*level);
    // Most boards with one empty bottle cannot be sorted: the quick decision drops them
    // at half the cost of the shortest-path search.
    if (decide_solvable(board, kCandidateBudget).status != SolveStatus::kSolved) continue;
    Difficulty difficulty = measure_difficulty(board, kDifficultyGames, options);
    if (difficulty.status != SolveStatus::kSolved || !difficulty.shortest) continue;
    found.push_back({std::move(*level), difficulty, canonical_key(board)});
  }
  return found;
}

// A pool: its candidates by rising score, and which are taken.
struct Pool {
  std::vector<Candidate> candidates;
  std::vector<bool> used;

  double quantile(double q) const {
    if (candidates.empty()) return 0.0;
    const std::size_t i = static_cast<std::size_t>(q * static_cast<double>(candidates.size() - 1));
    return candidates[i].difficulty.score;
  }
  // The easiest unused candidate at or above `target`, else the hardest unused one.
  std::optional<std::size_t> ceiling(double target) const {
    std::optional<std::size_t> hardest;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (used[i]) continue;
      if (candidates[i].difficulty.score >= target) return i;
      hardest = i;
    }
    return hardest;
  }
};

template <typename Work>
void run_parallel(std::size_t tasks, unsigned threads, Work work) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < tasks; i = next++) work(i);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
}

}  // namespace

std::uint64_t SplitMix64::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t SplitMix64::below(std::uint64_t bound) {
  std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  std::uint64_t value;
  do value = next();
  while (value >= limit);
  return value % bound;
}

std::vector<PaletteEntry> default_palette() {
  auto entry = [](char key, const char* name, const char* hex) {
    return PaletteEntry{key, name, *parse_hex_color(hex)};
  };
  return {entry('B', "Blue", "#0077DEFF"),     entry('O', "Orange", "#E39F00FF"),
          entry('S', "Sky", "#4DB9F5FF"),      entry('G', "Green", "#0B9A68FF"),
          entry('Y', "Yellow", "#FFFF42FF"),   entry('R', "Vermillion", "#BD5E14FF"),
          entry('P', "Pink", "#CC7DA3FF"),     entry('W', "White", "#F4F4F4FF"),
          entry('K', "Charcoal", "#39393AFF"), entry('N', "Brown", "#6D4325FF"),
          entry('V', "Violet", "#5A3286FF"),   entry('L', "Lime", "#B8E29EFF")};
}

LevelShape shape_of_level(int level) {
  return main_shape(level);
}

leveldata halfway_level(const std::vector<PaletteEntry>& palette) {
  // Halfway, the board shows its two halves: every colour of the palette, and the lower
  // grid repeats the upper one with each colour swapped for its partner (Blue and
  // Orange, Sky and Green, Yellow and Vermillion, Pink and White, Charcoal and Brown,
  // Violet and Lime). A level of the catalogue's last stretch, met early: the player
  // sees where the road goes, and meets it again at level 1000.
  constexpr std::array<const char*, 14> kBottles = {"LVNR", "WSPV", "BRYW", "KGSY", "BOLK",
                                                    "PONG", "",     "VLKY", "PGWL", "OYRP",
                                                    "NSGR", "OBVN", "WBKS", ""};
  leveldata level;
  for (std::size_t b = 0; b < kBottles.size(); ++b) {
    TotalBottles bottle;
    bottle.Name = "Bottle " + std::to_string(b + 1);
    for (const char* key = kBottles[b]; *key; ++key)
      for (const PaletteEntry& entry : palette)
        if (entry.key == *key) bottle.ColorsInBottle.push_back(entry.color);
    level.TotalNumberofBottles.push_back(std::move(bottle));
  }
  level.FillingBottles = 12;
  return level;
}

Catalogue generate_catalogue(std::uint64_t seed, int count, unsigned threads) {
  Catalogue catalogue;
  catalogue.seed = seed;
  catalogue.palette = default_palette();
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  const bool halfway = count >= 1000;

  // Which shapes are wanted, and how many levels may take each.
  // A fallback shape is asked for less often than the first choice.
  std::map<LevelShape, double> wanted;
  for (int level = 1; level <= count; ++level) {
    const LevelShape main = main_shape(level);
    const Kind kind = kind_of_level(level);
    wanted[main] += 1.0;
    if (kind == Kind::kMain) continue;
    double share = 1.0;
    for (const LevelShape& shape : variant_shapes(kind, main.colors)) {
      wanted[shape] += share;
      share /= 4.0;
    }
  }
  struct Task {
    LevelShape shape;
    int chunk;
  };
  std::vector<Task> tasks;
  for (const auto& [shape, levels] : wanted) {
    // Main shapes need room to climb, roomy ones their hard tail; boards with one empty
    // bottle are rarely solvable and cost the most.
    const bool tight = shape.empty_bottles == 1 && shape.colors > 2;
    const double size = tight                      ? levels + 2 * kChunk
                        : shape.empty_bottles == 3 ? levels * 8 + kChunk
                                                   : levels * 2.5 + 3 * kChunk;
    for (int chunk = 0; chunk * kChunk < size; ++chunk) tasks.push_back({shape, chunk});
  }
  // The costliest chunks first, so no thread is left with a long one at the end.
  std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
    auto cost = [](const Task& t) {
      return t.shape.empty_bottles == 1 && t.shape.colors > 2 ? t.shape.colors : 0;
    };
    return cost(a) > cost(b);
  });
  std::vector<std::vector<Candidate>> results(tasks.size());
  run_parallel(tasks.size(), threads, [&](std::size_t i) {
    results[i] = pool_chunk(seed, tasks[i].shape, tasks[i].chunk, catalogue.palette);
  });

  leveldata special;
  std::set<std::string> keys;
  if (halfway) {
    special = halfway_level(catalogue.palette);
    keys.insert(canonical_key(board_of(special)));
  }
  std::map<LevelShape, Pool> pools;
  for (std::size_t i = 0; i < tasks.size(); ++i)
    for (Candidate& candidate : results[i])
      if (keys.insert(candidate.key).second)
        pools[tasks[i].shape].candidates.push_back(std::move(candidate));
  for (auto& [shape, pool] : pools) {
    std::stable_sort(pool.candidates.begin(), pool.candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                       return a.difficulty.score < b.difficulty.score;
                     });
    pool.used.assign(pool.candidates.size(), false);
  }

  // Target per level, from the main pools' spread.
  std::vector<double> segment_start(kSegments.size()), segment_end(kSegments.size());
  for (std::size_t s = 0; s < kSegments.size(); ++s) {
    const Pool& pool = pools[main_shape(kSegments[s].first_level)];
    segment_end[s] = pool.quantile(kSegmentEndQuantile);
    segment_start[s] = s == 0 ? pool.quantile(kFirstStartQuantile)
                              : std::max(pool.quantile(0.02), kBreather * segment_end[s - 1]);
  }
  auto target_of = [&](int level) {
    const std::size_t s = segment_of(level);
    const int first = kSegments[s].first_level;
    const int last = s + 1 < kSegments.size() ? kSegments[s + 1].first_level - 1 : count;
    const double t = last > first ? static_cast<double>(level - first) / (last - first) : 1.0;
    return segment_start[s] + (segment_end[s] - segment_start[s]) * t;
  };

  // Within a segment no level of the main shape is easier than the one before it: the
  // target never drops below the last main board's difficulty. Levels of another shape
  // sit within a few per cent of the target either way.
  double last_score = 0.0;
  std::vector<double> scores;
  for (int number = 1; number <= count; ++number) {
    leveldata chosen;
    double picked_score = 0.0;
    if (kSegments[segment_of(number)].first_level == number) last_score = 0.0;
    if (halfway && number == 1000) {
      chosen = special;
    } else {
      const double target = std::max(target_of(number), last_score);
      const double previous_score =
          number > 1 && kSegments[segment_of(number)].first_level != number ? scores.back() : 0.0;
      const LevelShape main = main_shape(number);
      const Kind kind = kind_of_level(number);
      Pool* from = nullptr;
      std::optional<std::size_t> pick;
      if (kind != Kind::kMain)
        for (const LevelShape& shape : variant_shapes(kind, main.colors)) {
          Pool& pool = pools[shape];
          std::optional<std::size_t> near = pool.ceiling(target);
          if (!near) continue;
          const double score = pool.candidates[*near].difficulty.score;
          if (score >= std::max(kVariantBelow * target, previous_score) &&
              score <= kVariantAbove * target) {
            from = &pool, pick = near;
            break;
          }
        }
      if (!pick) {
        from = &pools[main];
        pick = from->ceiling(target);
      }
      if (pick) {
        from->used[*pick] = true;
        chosen = from->candidates[*pick].level;
        picked_score = from->candidates[*pick].difficulty.score;
        if (from == &pools[main]) last_score = from->candidates[*pick].difficulty.score;
      }
    }
    chosen.Levelname = halfway && number == 1000 ? "Level 1000 (halfway, played as level 500)"
                                                 : "Level " + std::to_string(number);
    catalogue.levels.Levels.push_back(std::move(chosen));
    scores.push_back(picked_score);
  }
  return catalogue;
}

leveldata generate_level(int number) {
  // The number alone seeds the board: mixed so neighbouring numbers share nothing.
  SplitMix64 seeder(kCatalogueSeed ^ (static_cast<std::uint64_t>(number) * 0xD1B54A32D192ED03ull));
  SplitMix64 random(seeder.next());
  const SolveOptions options = candidate_options(kEndlessCandidateBudget);
  const LevelShape shape = shape_of_level(number);
  const std::vector<PaletteEntry> palette = default_palette();
  // Past the catalogue the pick stays where the catalogue ends: the hardest of the lot.
  leveldata chosen;
  std::size_t most_pours = 0;
  std::uint64_t most_explored = 0;
  int kept = 0;
  for (int tried = 0; tried < 64 && kept < kEndlessCandidates; ++tried) {
    std::optional<leveldata> level = rule_keeping_board(random, palette, shape);
    if (!level) continue;
    const Board board = board_of(*level);
    if (is_sorted(board)) continue;
    const SolveResult result = solve(board, options);
    if (result.status != SolveStatus::kSolved || !result.shortest) continue;
    ++kept;
    if (result.moves.size() > most_pours ||
        (result.moves.size() == most_pours && result.explored >= most_explored)) {
      most_pours = result.moves.size();
      most_explored = result.explored;
      chosen = std::move(*level);
    }
  }
  chosen.Levelname = "Level " + std::to_string(number);
  return chosen;
}

}  // namespace puzzle
