// Frame time as game code sees it. Game time and scaled delta follow the time
// scale (0 stops them); the unscaled pair follows the frames fed to the runtime.
#pragma once

#include <cstdint>

namespace engine {

struct Time {
  double time = 0;           // game seconds since the runtime started
  double unscaled_time = 0;  // real seconds since the runtime started
  float delta_time = 0;      // this frame's game seconds (unscaled * time_scale)
  float unscaled_delta_time = 0;
  float time_scale = 1;
  // Real seconds the front end slept (drew nothing) just before this frame; already
  // counted in time and unscaled_time, never in the deltas. A count of real time
  // kept by adding deltas adds this too.
  double slept = 0;
  std::int64_t frame_count = 0;  // frames completed before the current one

  static constexpr float kFixedStep = 1.0f / 60.0f;
};

}  // namespace engine
