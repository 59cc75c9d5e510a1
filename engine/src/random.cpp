// xoshiro256** seeded through splitmix64: small, fast and the same everywhere.
#include "engine/random.h"

namespace engine::random {
namespace {

// Shared by every draw and not locked. It must not become all zero, since the generator would then
// return zero forever.
std::uint64_t state[4];
bool seeded = false;

// Advances x itself, so repeated calls with the same variable give the successive words that
// seed() needs.
std::uint64_t splitmix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// k must lie in 1 to 63; with 0 the right shift would be by 64 bits, which is undefined.
std::uint64_t rotl(std::uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}

}  // namespace

void seed(std::uint64_t value) {
  for (auto& word : state) word = splitmix(value);
  seeded = true;
}

std::uint64_t next() {
  // A fixed seed makes unseeded runs repeat the same sequence.
  if (!seeded) seed(0x5EEDull);
  const std::uint64_t result = rotl(state[1] * 5, 7) * 9;
  const std::uint64_t t = state[1] << 17;
  state[2] ^= state[0];
  state[3] ^= state[1];
  state[1] ^= state[2];
  state[0] ^= state[3];
  state[2] ^= t;
  state[3] = rotl(state[3], 45);
  return result;
}

double value() {
  // The top 53 bits fit a double exactly, so the result runs from 0 to just below 1.
  return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

int range(int min, int max_exclusive) {
  // An empty range returns min without using up a draw.
  if (max_exclusive <= min) return min;
  // Widened before subtracting, because the distance between two ints can exceed an int.
  const std::uint64_t span =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(max_exclusive) - min);
  // Multiply-shift keeps the draw unbiased enough for game use without a loop.
  const auto pick =
      static_cast<std::uint64_t>((static_cast<unsigned __int128>(next()) * span) >> 64);
  return static_cast<int>(min + static_cast<std::int64_t>(pick));
}

float range(float min, float max) {
  return min + static_cast<float>(value()) * (max - min);
}

}  // namespace engine::random
