// Makes the level catalogue from a seed: the same seed gives the same bytes on every
// machine, so the committed catalogue can be checked against its generator.
#pragma once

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

// Twelve colours chosen to differ in hue and in lightness, led by the Okabe-Ito set
// that stays readable with the common colour-vision deficiencies.
std::vector<PaletteEntry> default_palette();

// Colours and empty bottles of a level number (counted from 1): both rise with it.
struct LevelShape {
  int colors = 0;
  int empty_bottles = 0;
};
LevelShape shape_of_level(int level);

// The whole catalogue. Every level is proven solvable with a shortest solution by
// the solver; within a run of levels of one shape, later levels pick harder
// candidates (longer shortest solution, then more states explored).
Catalogue generate_catalogue(std::uint64_t seed = kCatalogueSeed, int count = kCatalogueCount);

// A level past the catalogue, made from its number alone (the same board on every
// machine and run) in the default palette: the shape of the catalogue's last levels and
// the hardest of eight candidates, each proven solvable by the solver. A number whose
// candidates all fail (none found so far) gives a level without bottles.
leveldata generate_level(int number);

}  // namespace puzzle
