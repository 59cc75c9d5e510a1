// The rewards' component types, by the names screen files use.
#include "rewards/rewards_components.h"

#include "engine/component_registry.h"
#include "rewards/ADS_Interstitial.h"
#include "rewards/ADS_Rewarded.h"
#include "rewards/Achievement.h"
#include "rewards/AchievementPopup.h"
#include "rewards/DailyRewardUI.h"
#include "rewards/DailyRewards.h"
#include "rewards/DailyRewardsInterface.h"
#include "rewards/DeviceLinkController.h"
#include "rewards/Demo.h"
#include "rewards/FortuneSpinWheelController.h"
#include "rewards/NotEnoughCoinsScreenManager.h"
#include "rewards/QuestsController.h"
#include "rewards/RewardScreenController.h"
#include "rewards/ShopController.h"
#include "rewards/ShopManager.h"
#include "rewards/UserProfileController.h"
#include "rewards/bgChanger.h"
#include "rewards/bgshopmanager.h"
#include "rewards/bottleshopmanager.h"
#include "rewards/picker_wheel.h"

namespace decant {

// Ties each component type of the rewards to the string that screen files use for it, so that the
// engine can create the component from its name. The string is written out apart from the C++
// type: a renamed class keeps working with existing screens as long as its string here stays the
// same. A new component needs both its header above and a line here.
void register_rewards_components() {
  engine::register_component<PickerWheel>("PickerWheel");
  engine::register_component<Demo>("Demo");
  engine::register_component<FortuneSpinWheelController>("FortuneSpinWheelController");
  // This type has no header of its own name above; it comes in through one of the others, as
  // DailyRewardsController does.
  engine::register_component<RotateShinnerSpinWheel>("RotateShinnerSpinWheel");
  engine::register_component<DailyRewards>("DailyRewards");
  engine::register_component<DailyRewardsInterface>("DailyRewardsInterface");
  engine::register_component<DailyRewardUI>("DailyRewardUI");
  engine::register_component<DailyRewardsController>("DailyRewardsController");
  // The lower-case spelling is part of the name that screens use, here and in the two lines below.
  engine::register_component<bottleshopmanager>("bottleshopmanager");
  engine::register_component<bgshopmanager>("bgshopmanager");
  engine::register_component<bgChanger>("bgChanger");
  engine::register_component<ShopManager>("ShopManager");
  engine::register_component<ShopController>("ShopController");
  engine::register_component<QuestsController>("QuestsController");
  engine::register_component<Achievement>("Achievement");
  engine::register_component<AchievementPopup>("AchievementPopup");
  // request_rewarded reaches this component through its static instance when no handler is
  // installed.
  engine::register_component<ADS_Rewarded>("ADS_Rewarded");
  engine::register_component<ADS_Interstitial>("ADS_Interstitial");
  engine::register_component<NotEnoughCoinsScreenManager>("NotEnoughCoinsScreenManager");
  engine::register_component<RewardScreenController>("RewardScreenController");
  engine::register_component<UserProfileController>("UserProfileController");
  engine::register_component<DeviceLinkController>("DeviceLinkController");
}

}  // namespace decant
