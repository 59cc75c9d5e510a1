// What the screens may ask of the advertising components (rewards/) and of the
// attribution service (services/) without knowing them. Each component puts itself
// here while it is the live one; nullptr means none is on the screen now.
#pragma once

#include <cstdint>
#include <string>

#include "shared/AdTypes.h"

namespace decant {

class RewardedAdvertisement {
 public:
  static RewardedAdvertisement* current;
  // Shows a rewarded advertisement for `adTypes`; its reward comes back through the
  // reward routing. Nothing happens when none is ready.
  virtual void rewardadShow(AdTypes adTypes) = 0;

 protected:
  RewardedAdvertisement() = default;
  ~RewardedAdvertisement() = default;
};

class InterstitialAdvertisement {
 public:
  static InterstitialAdvertisement* current;
  // Asks for an interstitial advertisement, shown once it has loaded (if at all).
  virtual void LoadInterstitial() = 0;

 protected:
  InterstitialAdvertisement() = default;
  ~InterstitialAdvertisement() = default;
};

class LevelMilestones {
 public:
  static LevelMilestones* current;
  // Reports a completed-level milestone to the attribution services.
  virtual void LevelCompleteEvent(int32_t level) = 0;

 protected:
  LevelMilestones() = default;
  ~LevelMilestones() = default;
};

class AttributionEvents {
 public:
  static AttributionEvents* current;
  // Sends a named custom event to the second attribution service.
  virtual void CustomEvent(const std::string& eventName) = 0;

 protected:
  AttributionEvents() = default;
  ~AttributionEvents() = default;
};

}  // namespace decant
