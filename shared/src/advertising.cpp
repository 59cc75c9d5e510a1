// The live advertising and attribution components, as the screens reach them.
#include "shared/advertising.h"

namespace decant {

RewardedAdvertisement* RewardedAdvertisement::current = nullptr;
InterstitialAdvertisement* InterstitialAdvertisement::current = nullptr;
LevelMilestones* LevelMilestones::current = nullptr;
AttributionEvents* AttributionEvents::current = nullptr;

}  // namespace decant
