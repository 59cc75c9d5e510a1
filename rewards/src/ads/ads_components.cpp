// Registration of the advertisement components by name.
#include "rewards/ads_components.h"

#include "engine/component_registry.h"
#include "rewards/ADS_Interstitial.h"
#include "rewards/ADS_Rewarded.h"
#include "services/attribution_components.h"

namespace decant {

// Makes the advertisement and attribution components creatable by name, doing the work on the
// first call only, so that repeated calls register nothing twice.
void register_ads_components() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::register_component<ADS_Rewarded>("ADS_Rewarded");
  engine::register_component<ADS_Interstitial>("ADS_Interstitial");
  register_attribution_components();
}

}  // namespace decant
