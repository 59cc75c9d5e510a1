// Routes the gameplay screen's advertising and attribution calls to the components
// that own them; a screen without them logs the call and goes on.
#include "flow/gameplay_calls.h"

#include <string>

#include "engine/log.h"
#include "rewards/ADS_Interstitial.h"
#include "rewards/ADS_Rewarded.h"
#include "services/Tenjin_Manager.h"

namespace decant::gameplay_calls {

void show_rewarded(AdTypes purpose) {
  if (!ADS_Rewarded::instance) {
    engine::log::warning("No rewarded advertisement component; purpose " +
                         std::to_string(static_cast<int>(purpose)) + " not shown");
    return;
  }
  ADS_Rewarded::instance->rewardadShow(purpose);
}

void load_interstitial() {
  if (!ADS_Interstitial::instance) {
    engine::log::warning("No interstitial advertisement component; none requested");
    return;
  }
  ADS_Interstitial::instance->LoadInterstitial();
}

void level_milestone(int level) {
  if (!Tenjin_Manager::instance) {
    engine::log::warning("No attribution component; level milestone " + std::to_string(level) +
                         " not reported");
    return;
  }
  Tenjin_Manager::instance->LevelCompleteEvent(level);
}

}  // namespace decant::gameplay_calls
