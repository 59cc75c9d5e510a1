// The device's vibration motor: one default-length pulse per call.
#pragma once

namespace engine {

class Vibration {
 public:
  virtual ~Vibration() = default;
  virtual void vibrate() = 0;
};

// Counts pulses; the desktop front end plugs in a real one (a controller rumble).
class RecordingVibration final : public Vibration {
 public:
  void vibrate() override { ++count; }
  int count = 0;
};

}  // namespace engine
