// One day's cell of the daily-rewards panel: its caption, prize and claim state.
#include "rewards/DailyRewardUI.h"

#include <string>

#include "engine/image.h"
#include "engine/object.h"
#include "engine/text.h"
#include "rewards/reward_panels.h"

namespace decant {

// Shows one day's prize and colours its background by claim state. The owner sets day and reward
// before Initialize, which writes the texts and picture, and sets state before each Refresh, which
// touches only the background.
void DailyRewardUI::fields(engine::Fields& f) {
  f("showRewardName", showRewardName);
  f("textDay", textDay);
  f("textReward", textReward);
  f("imageRewardBackground", imageRewardBackground);
  f("imageReward", imageReward);
  f("colorClaim", colorClaim);
  f("colorClaimed", colorClaimed);
  f("On", On);
  f("Off", Off);
}

void DailyRewardUI::awake() {
  // Taken once from the prize picture's own colour; Refresh later paints it on the background of
  // days that cannot be claimed.
  if (imageReward) colorUnclaimed = imageReward->color;
}

void DailyRewardUI::Initialize() {
  engine::set_text_key(textDay, "daily.day", {{"n", engine::arg(day)}});
  // An amount of 50 with the unit Coins reads "50 Coins", or "50" when showRewardName is off; an
  // amount of 0 shows the unit alone.
  if (reward.reward >= 1)
    rewards::set_text(textReward,
                      std::to_string(reward.reward) + (showRewardName ? " " + reward.unit : ""));
  else
    rewards::set_text(textReward, reward.unit);
  if (imageReward) imageReward->sprite = reward.sprite;
}

void DailyRewardUI::Refresh() {
  if (!imageRewardBackground) return;
  switch (state) {
    case DailyRewardState::UNCLAIMED_AVAILABLE:
      imageRewardBackground->color = colorClaim;
      imageRewardBackground->sprite = On;
      break;
    case DailyRewardState::CLAIMED:
      imageRewardBackground->color = colorClaimed;
      imageRewardBackground->sprite = On;
      break;
    case DailyRewardState::UNCLAIMED_UNAVAILABLE:
      imageRewardBackground->color = colorUnclaimed;
      imageRewardBackground->sprite = Off;
      break;
  }
}

}  // namespace decant
