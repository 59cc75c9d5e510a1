// Deterministic level generation: shuffle the layers of a level's colours into its
// bottles, keep candidates the solver proves solvable, and pick by difficulty.
#include "puzzle/level_generator.h"

#include <algorithm>
#include <array>

#include "puzzle/solver.h"

namespace puzzle {
namespace {

// Candidates tried per level; the pick among them sets the difficulty within a band.
constexpr int kCandidates = 8;

// Search budget for a candidate: a level that needs more is dropped, which keeps
// proving the whole catalogue fast.
constexpr std::uint64_t kCandidateBudget = 120'000;
// Past the catalogue a level is made while the player waits: a smaller budget keeps
// generation quick, and candidates that need more are dropped as above.
constexpr std::uint64_t kEndlessCandidateBudget = 8'000;

struct Band {
  int first_level;
  LevelShape shape;
};

// Colour count rises band by band; the early bands are short so players meet new
// colours quickly, the last one is long and grows harder by selection alone.
constexpr std::array<Band, 11> kBands = {{{1, {2, 1}},
                                          {4, {3, 2}},
                                          {11, {4, 2}},
                                          {31, {5, 2}},
                                          {71, {6, 2}},
                                          {131, {7, 2}},
                                          {211, {8, 2}},
                                          {311, {9, 2}},
                                          {431, {10, 2}},
                                          {571, {11, 2}},
                                          {741, {12, 2}}}};

struct Candidate {
  leveldata level;
  std::size_t moves = 0;
  std::uint64_t explored = 0;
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
  return {entry('B', "Blue", "#0072B2FF"),     entry('O', "Orange", "#E69F00FF"),
          entry('S', "Sky", "#56B4E9FF"),      entry('G', "Green", "#009E73FF"),
          entry('Y', "Yellow", "#F0E442FF"),   entry('R', "Vermillion", "#D55E00FF"),
          entry('P', "Pink", "#CC79A7FF"),     entry('W', "White", "#F2F2F2FF"),
          entry('K', "Charcoal", "#3A3A3AFF"), entry('N', "Brown", "#7F4F24FF"),
          entry('V', "Violet", "#6A3D9AFF"),   entry('L', "Lime", "#B2DF8AFF")};
}

LevelShape shape_of_level(int level) {
  LevelShape shape = kBands.front().shape;
  for (const Band& band : kBands)
    if (level >= band.first_level) shape = band.shape;
  return shape;
}

namespace {

// Proves candidates with `options` until `wanted` are kept or `attempts` were tried,
// and returns them easiest first (shorter shortest solution, then fewer states).
std::vector<Candidate> proven_candidates(SplitMix64& random,
                                         const std::vector<PaletteEntry>& palette, LevelShape shape,
                                         const SolveOptions& options, int wanted, int attempts) {
  std::vector<Candidate> candidates;
  for (int tried = 0; tried < attempts && static_cast<int>(candidates.size()) < wanted; ++tried) {
    leveldata level = shuffled_level(random, palette, shape);
    if (!check_level_rules(level).empty()) continue;  // a bottle came out complete
    Board board = board_of(level);
    if (is_sorted(board)) continue;
    SolveResult result = solve(board, options);
    if (result.status != SolveStatus::kSolved || !result.shortest) continue;
    candidates.push_back({std::move(level), result.moves.size(), result.explored});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return a.moves != b.moves ? a.moves < b.moves : a.explored < b.explored;
  });
  return candidates;
}

}  // namespace

Catalogue generate_catalogue(std::uint64_t seed, int count) {
  Catalogue catalogue;
  catalogue.seed = seed;
  catalogue.palette = default_palette();
  SplitMix64 random(seed);
  SolveOptions options;
  options.shortest_budget = kCandidateBudget;
  options.max_states = kCandidateBudget;
  for (int number = 1; number <= count; ++number) {
    LevelShape shape = shape_of_level(number);
    int band_first = 1, band_end = count + 1;
    for (std::size_t b = 0; b < kBands.size(); ++b)
      if (number >= kBands[b].first_level) {
        band_first = kBands[b].first_level;
        band_end = b + 1 < kBands.size() ? kBands[b + 1].first_level : count + 1;
      }
    band_end = std::max(band_end, band_first + 1);

    std::vector<Candidate> candidates =
        proven_candidates(random, catalogue.palette, shape, options, kCandidates, INT32_MAX);
    std::size_t pick = static_cast<std::size_t>(number - band_first) * kCandidates /
                       static_cast<std::size_t>(band_end - band_first);
    leveldata chosen = std::move(candidates[std::min<std::size_t>(pick, kCandidates - 1)].level);
    chosen.Levelname = "Level " + std::to_string(number);
    catalogue.levels.Levels.push_back(std::move(chosen));
  }
  return catalogue;
}

leveldata generate_level(int number) {
  // The number alone seeds the board: mixed so neighbouring numbers share nothing.
  SplitMix64 seeder(kCatalogueSeed ^ (static_cast<std::uint64_t>(number) * 0xD1B54A32D192ED03ull));
  SplitMix64 random(seeder.next());
  SolveOptions options;
  options.shortest_budget = kEndlessCandidateBudget;
  options.max_states = kEndlessCandidateBudget;
  const LevelShape shape = shape_of_level(number);
  std::vector<Candidate> candidates =
      proven_candidates(random, default_palette(), shape, options, kCandidates, 64);
  // Past the catalogue the pick stays where the catalogue ends: the hardest of the lot.
  leveldata chosen;
  if (!candidates.empty()) chosen = std::move(candidates.back().level);
  chosen.Levelname = "Level " + std::to_string(number);
  return chosen;
}

}  // namespace puzzle
