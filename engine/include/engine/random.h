// The game's one source of chance (titles, offers, wheel draws). Seeded once at
// start-up (`--seed`), and our own generator, so a seed gives the same run on every
// machine and standard library.
#pragma once

#include <cstdint>

namespace engine::random {

void seed(std::uint64_t seed);
// A whole number in [min, max_exclusive); min when the range is empty.
int range(int min, int max_exclusive);
// A number in [min, max].
float range(float min, float max);
// A number in [0, 1).
double value();
// The raw 64-bit stream.
std::uint64_t next();

}  // namespace engine::random
