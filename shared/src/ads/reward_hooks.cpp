// The one set of reward slots.
#include "shared/ads/reward_hooks.h"

namespace decant::ads {

RewardHooks& reward_hooks() {
  static RewardHooks hooks;
  return hooks;
}

}  // namespace decant::ads
