// Typed access to the player's counters and switches in the preference store. Every
// getter reads the store and every setter writes through at once, so the operations
// are static and work on every screen, with or without a live component; the
// component is only their access point for authored screens.
#pragma once

#include <cstdint>

#include "engine/component.h"

namespace decant {

class prefmanager : public engine::Component {
 public:
  // The first one created; a later one destroys its own object.
  static prefmanager* instance;

  void awake() override;
  void on_destroy() override;

  // No operation clamps, checks for overflow (it wraps) or refuses a negative value.
  static std::int32_t Gethintvalue();
  static void SetHintValue(std::int32_t value);
  static void IncreaseHintBy(std::int32_t hintAmountToAdd);
  static std::int32_t Gettubevalue();
  static void SettubeValue(std::int32_t value);
  static void IncreaseTubeBy(std::int32_t tubeAmountToAdd);
  // Undos left on the level being played; a level other than the one they were counted
  // for starts again from the free allowance of the settings.
  static std::int32_t GetUndoValue(std::int32_t level);
  static void SetUndoValue(std::int32_t value);
  static void IncreaseUndoBy(std::int32_t amount);
  // Two defaults for one key: 100 here, 0 through GetCurrentCoinsValue (the coin labels).
  static std::int32_t Getcoinsvalue();
  static void SetcoinsValue(std::int32_t value);
  static std::int32_t GetCurrentCoinsValue();
  static std::int32_t GetWonCoinsValue();
  static void SetWonCoinsValue(std::int32_t coinValue);
  static std::int32_t Getlevelsvalue();
  static void Setlevelsvalue(std::int32_t value);
  static std::int32_t Getmusicsvalue();
  static void Setmusicsvalue(std::int32_t value);
  static std::int32_t Getsoundsvalue();
  static void Setsoundsvalue(std::int32_t value);
  static std::int32_t Getvibrationsvalue();
  static void Setvibrationvalue(std::int32_t value);
  // The colour marks on the layers: 1 on; absent is off.
  static std::int32_t Getmarksvalue();
  static void Setmarksvalue(std::int32_t value);
};

}  // namespace decant
