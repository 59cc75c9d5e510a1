// The three star sounds of the level-complete panel: each plays its own source once,
// a little later and higher than the one before, when the panel first shows.
#pragma once

#include <memory>
#include <string>

#include "engine/component.h"

namespace engine {
class AudioSource;
}

namespace decant {

// What the three share: a source of their own with an authored clip and pitch.
class StarSoundBase : public engine::Component {
 public:
  std::string clip = "star";
  float pitch = 1.0f;  // the first star keeps it; the others set their own
  std::shared_ptr<engine::AudioSource> source;

  void fields(engine::Fields& f) override;
  void SoundOn();

 protected:
  // Sets the pitch (a negative one keeps the authored pitch) and plays after `delay`.
  void schedule(float pitch_override, double delay);
};

class star1Sound : public StarSoundBase {
 public:
  void awake() override { schedule(-1, 0.1); }
};

class Star2Sound : public StarSoundBase {
 public:
  void awake() override { schedule(1.2f, 0.45); }
};

class Star3Sound : public StarSoundBase {
 public:
  void awake() override { schedule(1.4f, 0.75); }
};

}  // namespace decant
