// The daily-rewards panel: builds one cell per day, shows which day is ready, and
// counts down to the next one every frame.
#include "rewards/DailyRewardsInterface.h"

#include "engine/button.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "rewards/DailyRewardUI.h"
#include "rewards/DailyRewards.h"
#include "shared/ads/reward_hooks.h"

namespace decant {

// Shows the streak as a row of day cells and leads a claim through an advertisement. The panel
// takes its data from the DailyRewards component on its own object: awake builds the cells, update
// advances the clock, and UpdateUI turns availableReward and lastReward into cell states. A press
// of the claim button only requests the advertisement; the prize is paid when the
// daily_claim_after_ads hook calls back. readyToClaim switches between the countdown and the ready
// text. A second, separate class shows the coin total and slides its panel away.
DailyRewardsInterface* DailyRewardsInterface::instance = nullptr;
DailyRewardsController* DailyRewardsController::instance = nullptr;

void DailyRewardsInterface::fields(engine::Fields& f) {
  f("dailyRewardPrefab", dailyRewardPrefab);
  f("buttonClaim", buttonClaim);
  f("textTimeDue", textTimeDue);
  f("dailyRewardsGroup", dailyRewardsGroup);
  f("scrollRect", scrollRect);
  f("DaysParent", DaysParent);
}

DailyRewardsInterface::DailyRewardsInterface() {
  register_operation("AdsClicked", [this] { AdsClicked(); });
}

// One panel may live at a time: a newcomer destroys its own object, and duplicate_ keeps its
// enable and disable handlers from touching connections. Without a DailyRewards component the
// panel stays registered as the instance but gets no hook, listener or cells.
void DailyRewardsInterface::awake() {
  dailyRewards = get_component<DailyRewards>();
  if (instance && instance != this && !instance->destroyed()) {
    duplicate_ = true;
    object().destroy();
    return;
  }
  instance = this;
  if (!dailyRewards) {
    engine::log::error("daily rewards panel: no DailyRewards component on its object");
    return;
  }
  ads::reward_hooks().daily_claim_after_ads = [this] { AfterAddsWatched(); };
  if (buttonClaim) buttonClaim->add_listener([this] { AdsClicked(); });
  InitializeDailyRewardsUI();
}

void DailyRewardsInterface::on_enable() {
  if (duplicate_ || !dailyRewards) return;
  // Followed only while visible; owned by this panel, so never called once it is gone.
  claim_connection_ =
      dailyRewards->onClaimPrize.connect(*this, [this](int day) { OnClaimPrize(day); });
  init_connection_ = dailyRewards->onInitialize.connect(
      *this, [this](bool error, const std::string& message) { OnInitialize(error, message); });
}

void DailyRewardsInterface::on_disable() {
  if (duplicate_ || !dailyRewards) return;
  claim_connection_.disconnect();
  init_connection_.disconnect();
}

void DailyRewardsInterface::on_destroy() {
  // A duplicate on its way out must not clear the hook, which belongs to the surviving panel.
  if (instance != this) return;
  instance = nullptr;
  ads::reward_hooks().daily_claim_after_ads = nullptr;
}

void DailyRewardsInterface::update() {
  if (!dailyRewards) return;
  // The clock moves first, so that the difference checked next is measured against the current
  // time.
  dailyRewards->TickTime();
  CheckTimeDifference();
}

void DailyRewardsInterface::AdsClicked() {
  rewards::request_rewarded(RewardedPurpose::DailyClaim);
}

// Runs from the advertisement hook. After ClaimPrize no day is open, so UpdateUI hides the button
// and leaves readyToClaim false, which lets the countdown resume on the next update.
void DailyRewardsInterface::AfterAddsWatched() {
  if (!dailyRewards) return;
  dailyRewards->ClaimPrize();
  readyToClaim = false;
  UpdateUI();
}

// Makes cells from the rewards list as it stands now, so the list must be loaded before this runs;
// a day added later gets no cell.
void DailyRewardsInterface::InitializeDailyRewardsUI() {
  if (!DaysParent) {
    engine::log::error("daily rewards panel: no DaysParent for the day cells");
    return;
  }
  for (int day = 1; day <= static_cast<int>(dailyRewards->rewards.size()); ++day) {
    engine::Object* cell = runtime().instantiate(dailyRewardPrefab, DaysParent);
    auto* ui = cell ? cell->get_component<DailyRewardUI>() : nullptr;
    // Each day uses the same template, so a failure here would repeat for the rest; the loop ends
    // and cells already made stay.
    if (!ui) {
      engine::log::error("daily rewards panel: the cell template " + dailyRewardPrefab.name +
                         " holds no DailyRewardUI");
      return;
    }
    cell->set_name("Day" + std::to_string(day));
    cell->set_local_scale({1, 1, cell->local_scale().z});
    ui->day = day;
    ui->reward = dailyRewards->GetReward(day);
    // Initialize reads day and reward, so it has to follow both assignments.
    ui->Initialize();
    dailyRewardsUI.push_back(ui);
  }
}

void DailyRewardsInterface::UpdateUI() {
  if (!dailyRewards) return;
  dailyRewards->CheckRewards();
  bool available = false;
  for (DailyRewardUI* cell : dailyRewardsUI) {
    // With lastReward 3 and availableReward 4, cells 1 to 3 are claimed, 4 is open and later ones
    // are unavailable. During the wait availableReward is 0, which matches no cell, so the button
    // is hidden.
    if (cell->day == dailyRewards->availableReward) {
      cell->state = DailyRewardState::UNCLAIMED_AVAILABLE;
      available = true;
    } else if (cell->day <= dailyRewards->lastReward) {
      cell->state = DailyRewardState::CLAIMED;
    } else {
      cell->state = DailyRewardState::UNCLAIMED_UNAVAILABLE;
    }
    cell->Refresh();
  }
  if (buttonClaim) buttonClaim->object().set_active(available);
  if (available) {
    SnapToReward();
    engine::set_text_key(textTimeDue, "daily.ready");
  }
  readyToClaim = available;
}

// Does nothing while a prize is ready, which keeps the ready text in place. Otherwise it writes
// the time left and asks for a frame just after the next second begins: with 5400 ms left that is
// 401 ms away, when 4999 ms remain.
void DailyRewardsInterface::CheckTimeDifference() {
  if (readyToClaim) return;
  const auto difference = dailyRewards->GetTimeDifference();
  // Integer division drops the fraction, so 999 ms counts as 0 and 1000 ms as 1. UpdateUI then
  // replaces readyToClaim with what CheckRewards finds.
  if (difference.count() / 1000 <= 0) {
    readyToClaim = true;
    UpdateUI();
    SnapToReward();
    return;
  }
  engine::set_text_key(textTimeDue, "daily.come_back",
                       {{"time", DailyRewards::GetFormattedTime(difference)}});
  // The countdown shows whole seconds: the next frame it needs is the next second's.
  runtime().request_frame_in(static_cast<double>(difference.count() % 1000 + 1) / 1000.0);
}

void DailyRewardsInterface::OnInitialize(bool error, const std::string&) {
  if (error) return;
  UpdateUI();
  SnapToReward();
  CheckTimeDifference();
}

void DailyRewardsInterface::OnClaimPrize(int day) {
  (void)dailyRewards->GetReward(day);
}

void DailyRewardsInterface::SnapToReward() {
  runtime().force_layout();
}

void DailyRewardsInterface::ToggleButton(engine::Button* button, bool state) {
  if (button) button->object().set_active(state);
}

void DailyRewardsController::fields(engine::Fields& f) {
  f("TotalCoins", TotalCoins);
  f("On", On);
  f("Off", Off);
  f("Title", Title);
}

DailyRewardsController::DailyRewardsController() {
  register_operation("OnBtnClick", [this](const std::string& name) { OnBtnClick(name); });
}

void DailyRewardsController::awake() {
  // Here the first instance stays registered and a later one lives on beside it, still subscribed
  // to the coin total.
  if (!instance) instance = this;
  coins_.subscribe([this](int32_t coins) { UpdateUserCoinsUI(coins); });
}

void DailyRewardsController::on_destroy() {
  // The subscribed callback captures this object, so the subscription is dropped before the object
  // goes.
  coins_.reset();
  if (instance == this) instance = nullptr;
}

void DailyRewardsController::UpdateUserCoinsUI(int coins) {
  rewards::set_text(TotalCoins, std::to_string(coins));
}

void DailyRewardsController::OnBtnClick(const std::string& Name) {
  // Back moves the panel to x = -5500 and does not deactivate it; other names are ignored.
  if (Name == "Back")
    rewards::slide_x(&object(), -5500, engine::Ease::out_elastic, overShoot, period);
}

}  // namespace decant
