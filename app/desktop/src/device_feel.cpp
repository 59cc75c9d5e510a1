// Rumble through SDL haptic, the fallback shake, and the screen saver switch.
#include "desktop/device_feel.h"

#include <SDL.h>

#include <cmath>

#include "engine/log.h"

namespace desktop {

// Takes the first haptic device that can rumble and closes the others it tried. A vibration plays
// on that device for 200 ms; with no device, or when playing fails, it arms a shake that the frame
// loop advances and draws by calling shake once a frame. A new vibration restarts the shake from
// its beginning.
DesktopVibration::DesktopVibration() {
  if (SDL_WasInit(SDL_INIT_HAPTIC) == 0 && SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) return;
  for (int i = 0; i < SDL_NumHaptics(); ++i) {
    SDL_Haptic* h = SDL_HapticOpen(i);
    if (!h) continue;
    if (SDL_HapticRumbleSupported(h) == SDL_TRUE && SDL_HapticRumbleInit(h) == 0) {
      haptic_ = h;
      engine::log::info(std::string("vibration: using ") +
                        (SDL_HapticName(i) ? SDL_HapticName(i) : "a rumble device"));
      return;
    }
    SDL_HapticClose(h);
  }
}

DesktopVibration::~DesktopVibration() {
  if (haptic_) SDL_HapticClose(haptic_);
}

void DesktopVibration::vibrate() {
  if (haptic_ && SDL_HapticRumblePlay(haptic_, 0.6f, 200) == 0) return;
  shake_left_ = kShakeSeconds;
  shake_time_ = 0;
}

DesktopVibration::Offset DesktopVibration::shake(float seconds) {
  if (shake_left_ <= 0) return {};
  shake_left_ -= seconds;
  shake_time_ += seconds;
  if (shake_left_ <= 0) return {};
  // A quick side-to-side wobble that fades out over the shake.
  const float strength = 14.0f * (shake_left_ / kShakeSeconds);
  // Halfway through, 0.1 of 0.2 seconds is left, so the swing reaches at most 7 pixels; at 25
  // swings a second each lasts 40 ms.
  return {strength * std::sin(shake_time_ * 2.0f * 3.14159265f * 25.0f), 0.0f};
}

DesktopDisplaySleep::DesktopDisplaySleep() {
  SDL_DisableScreenSaver();
}

void DesktopDisplaySleep::set_keep_awake(bool keep_awake) {
  keep_awake_ = keep_awake;
  if (keep_awake) {
    SDL_DisableScreenSaver();
  } else {
    SDL_EnableScreenSaver();
  }
}

}  // namespace desktop
