// Routes the gameplay screen's advertising and attribution calls to the components
// that own them; a screen without them logs the call and goes on.
#include "flow/gameplay_calls.h"

#include <string>

#include "engine/log.h"
#include "shared/advertising.h"

namespace decant::gameplay_calls {

void show_rewarded(AdTypes purpose) {
  if (!RewardedAdvertisement::current) {
    engine::log::warning("No rewarded advertisement component; purpose " +
                         std::to_string(static_cast<int>(purpose)) + " not shown");
    return;
  }
  RewardedAdvertisement::current->rewardadShow(purpose);
}

void load_interstitial() {
  if (!InterstitialAdvertisement::current) {
    engine::log::warning("No interstitial advertisement component; none requested");
    return;
  }
  InterstitialAdvertisement::current->LoadInterstitial();
}

void level_milestone(int level) {
  if (!LevelMilestones::current) {
    engine::log::warning("No attribution component; level milestone " + std::to_string(level) +
                         " not reported");
    return;
  }
  LevelMilestones::current->LevelCompleteEvent(level);
}

}  // namespace decant::gameplay_calls
