// The purpose of a rewarded advertisement: it decides who is paid when the view
// completes. The values are stored and compared as integers.
#pragma once

#include <cstdint>

namespace decant {

enum class AdTypes : std::int32_t {
  GameStart = 0,
  SurprisePopUp = 1,
  Tube = 2,
  Hint = 3,
  DailyClaim = 4,
  Spin = 5,
  CollectFromLevel = 6,
  SkipLevel = 7,
  Undo = 8,
};

}  // namespace decant
