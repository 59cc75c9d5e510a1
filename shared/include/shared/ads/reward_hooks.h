// Where a watched rewarded advertisement pays out for the purposes whose granting
// component lives elsewhere: each such component puts itself in its slot when it
// is created and empties the slot when it is destroyed, so this side never
// reaches into a screen. An empty slot means nobody can take the reward now.
#pragma once

#include <cstdint>
#include <functional>

namespace decant::ads {

struct RewardHooks {
  // The coins the surprise pop-up drew (PopUpsManager.instance.surprisePopUpReward).
  std::function<std::int32_t()> surprise_popup_reward;
  // Refreshes the gameplay screen's tube and hint counters (UIManager.Setaddtubeandhintvalue).
  std::function<void()> refresh_tube_and_hint;
  // The advertisement variant of the daily claim (DailyRewardsInterface.AfterAddsWatched).
  std::function<void()> daily_claim_after_ads;
  // The spin wheel: prize after a watched view (Demo.AfterAdsWatched), and the
  // closing of any spin advertisement (Demo.UserDidntWatchAds).
  std::function<void()> spin_after_ads;
  std::function<void()> spin_ad_closed;
  // The level-complete panel's collect reward (UIManager.AfterAddFromCollectButton).
  std::function<void()> collect_from_level;
  // Skipping the level as if completed (GameManager.instance.MakeLevelComplete; the
  // board puts itself here).
  std::function<void()> skip_level;
};

// The one set of slots.
RewardHooks& reward_hooks();

}  // namespace decant::ads
