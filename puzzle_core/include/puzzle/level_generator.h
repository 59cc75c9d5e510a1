// Makes the level catalogue from a seed: the same seed gives the same bytes on every
// machine, so the committed catalogue can be checked against its generator.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "puzzle/level_catalogue.h"

namespace puzzle {

// splitmix64: a tiny generator with a fixed output on every platform (the standard
// distributions differ between standard libraries, so none is used).
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform in [0, bound), without modulo bias; bound must be at least 1.
  std::uint64_t below(std::uint64_t bound);

 private:
  std::uint64_t state_;
};

inline constexpr std::uint64_t kCatalogueSeed = 20261222;
inline constexpr int kCatalogueCount = 1000;

// Twelve colours of distinct hue and lightness; any two differ by at least
// kMinSeenDifference (color_vision.h) for normal vision and under deuteranopia and
// protanopia, so every level may use any of them.
std::vector<PaletteEntry> default_palette();

// A level's colours and empty bottles.
struct LevelShape {
  int colors = 0;
  int empty_bottles = 0;

  friend auto operator<=>(const LevelShape&, const LevelShape&) = default;
};
// The main shape of a level number (counted from 1); past the catalogue, the last one.
// Some catalogue levels take another shape (see level_generator.cpp).
LevelShape shape_of_level(int level);

// The whole catalogue. Every level is proven solvable with a shortest solution and
// measured (difficulty.h); no two are the same board up to colour renaming and bottle
// order; the difficulty climbs through each colour count, eases after each step up in
// colours, and from ten colours on some levels are roomier or tighter. With 1000 levels
// or more, entry 1000 (which levels 500 and 1000 play) is halfway_level(). `threads` 0
// uses the machine's cores; the result does not depend on it.
Catalogue generate_catalogue(std::uint64_t seed = kCatalogueSeed, int count = kCatalogueCount,
                             unsigned threads = 0);

// The authored board of the halfway level.
leveldata halfway_level(const std::vector<PaletteEntry>& palette);

// A level past the catalogue, made from its number alone (the same board on every
// machine and run) in the default palette: the shape of the catalogue's last levels and
// the hardest of eight candidates, each proven solvable by the solver. A number whose
// candidates all fail (none found so far) gives a level without bottles.
leveldata generate_level(int number);

}  // namespace puzzle
