// Whether the display may dim and sleep while the game runs.
#pragma once

#include <vector>

namespace engine {

class DisplaySleep {
 public:
  virtual ~DisplaySleep() = default;
  virtual void set_keep_awake(bool keep_awake) = 0;
  virtual bool keep_awake() const = 0;
};

// Remembers every request. Headless runs use it as is; the desktop front end plugs in
// one that talks to its window system.
class RecordingDisplaySleep final : public DisplaySleep {
 public:
  void set_keep_awake(bool keep_awake) override {
    keep_awake_ = keep_awake;
    requests.push_back(keep_awake);
  }
  bool keep_awake() const override { return keep_awake_; }
  std::vector<bool> requests;

 private:
  bool keep_awake_ = false;
};

}  // namespace engine
