// The desktop's vibration and display sleep. A rumble device vibrates when there is
// one; otherwise the board's drawing shakes briefly so a refused pour is still felt.
#pragma once

#include "engine/platform/display.h"
#include "engine/platform/vibration.h"

struct _SDL_Haptic;

namespace desktop {

class DesktopVibration final : public engine::Vibration {
 public:
  DesktopVibration();
  ~DesktopVibration() override;
  DesktopVibration(const DesktopVibration&) = delete;
  DesktopVibration& operator=(const DesktopVibration&) = delete;

  void vibrate() override;
  bool has_rumble() const { return haptic_ != nullptr; }

  // Advances the shake by `seconds` of real time; returns the offset, in reference
  // pixels, to add to world sprites this frame ({0, 0} when still).
  struct Offset {
    float x = 0, y = 0;
  };
  Offset shake(float seconds);
  bool shaking() const { return shake_left_ > 0; }

  static constexpr float kShakeSeconds = 0.2f;

 private:
  _SDL_Haptic* haptic_ = nullptr;
  float shake_left_ = 0;
  float shake_time_ = 0;
};

// Keeping the display awake is turning the screen saver off.
class DesktopDisplaySleep final : public engine::DisplaySleep {
 public:
  DesktopDisplaySleep();
  void set_keep_awake(bool keep_awake) override;
  bool keep_awake() const override { return keep_awake_; }

 private:
  bool keep_awake_ = true;
};

}  // namespace desktop
