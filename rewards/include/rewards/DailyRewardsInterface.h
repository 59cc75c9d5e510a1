// The daily-rewards panel: the list of days, the countdown and the claim button.
#pragma once

#include <vector>

#include "engine/component.h"
#include "engine/fields.h"
#include "engine/signal.h"
#include "rewards/reward_panels.h"

namespace engine {
class Button;
class Text;
}  // namespace engine

namespace decant {

class DailyRewards;
class DailyRewardUI;

class DailyRewardsInterface : public engine::Component {
 public:
  DailyRewardsInterface();
  static DailyRewardsInterface* instance;

  engine::TemplateRef dailyRewardPrefab;
  engine::Button* buttonClaim = nullptr;
  // Text from DailyRewardsCore::GetFormattedTime carries only the hours within the day, so a span
  // of 25 hours reads 01:00:00.
  engine::Text* textTimeDue = nullptr;
  engine::Object* dailyRewardsGroup = nullptr;
  engine::Object* scrollRect = nullptr;
  engine::Object* DaysParent = nullptr;
  bool readyToClaim = false;
  std::vector<DailyRewardUI*> dailyRewardsUI;
  // Not owned. A timer whose object has a parent is not kept across loads and goes with its
  // screen, so this pointer must not be used after that.
  DailyRewards* dailyRewards = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_enable() override;
  void on_disable() override;
  void on_destroy() override;
  void update() override;

  void AdsClicked();
  void AfterAddsWatched();
  void UpdateUI();
  void CheckTimeDifference();
  void InitializeDailyRewardsUI();
  // Takes the arguments of DailyRewardsCore::onInitialize in their order. InitializeDate sets
  // isInitialized without emitting that signal, so the flag has to be read to learn that the clock
  // is already running.
  void OnInitialize(bool error, const std::string& errorMessage);
  void OnClaimPrize(int day);
  void SnapToReward();
  void ToggleButton(engine::Button* button, bool state);

 private:
  // The timer can be a top-level object kept across loads and so outlive this panel; a handler
  // left connected would then run on a destroyed panel.
  engine::Connection claim_connection_;
  engine::Connection init_connection_;
  bool duplicate_ = false;
};

// The daily-rewards panel's frame: coin balance label and back button.
class DailyRewardsController : public engine::Component {
 public:
  DailyRewardsController();
  static DailyRewardsController* instance;
  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.15f;
  static constexpr float period = 0.65f;

  int totalCoinsValue = 0;
  engine::Text* TotalCoins = nullptr;
  engine::Sprite On;
  engine::Sprite Off;
  std::vector<engine::Text*> Title;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;
  void UpdateUserCoinsUI(int coins);
  void OnBtnClick(const std::string& Name);

 private:
  // Held by value, so the subscription object lasts no longer than this controller.
  rewards::CurrencySubscription coins_;
};

}  // namespace decant
