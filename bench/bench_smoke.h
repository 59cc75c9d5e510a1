// The suite's bench_smoke tests set DECANT_BENCH_SMOKE to prove that every benchmark still
// runs, not to measure it: a benchmark with a fixed workload shrinks it under smoke().
#pragma once

#include <cstdlib>

namespace decant_bench {

inline bool smoke() {
  static const bool on = std::getenv("DECANT_BENCH_SMOKE") != nullptr;
  return on;
}

// The real workload, or the small one under smoke().
inline int workload(int real, int small) { return smoke() ? small : real; }

}  // namespace decant_bench
