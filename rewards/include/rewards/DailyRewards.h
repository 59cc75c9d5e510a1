// The daily-rewards claim logic: which day can be claimed now, the claim itself,
// and the record of the last claim in the preference store.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "rewards/DailyRewardsCore.h"
#include "rewards/Reward.h"

namespace decant {

class DailyRewards : public DailyRewardsCore<DailyRewards> {
 public:
  std::vector<Reward> rewards;
  // Read from the data folder when `rewards` is not authored ("rewards/daily_rewards.json").
  std::string rewards_file;
  engine::TimePoint lastRewardTime{};
  int availableReward = 0;
  int lastReward = 0;
  bool keepOpen = true;
  engine::Signal<int> onClaimPrize;
  std::chrono::hours debugTime{0};
  int totalCoinsValue = 0;

  void fields(engine::Fields& f) override;
  void awake() override;
  void start() override;

  const Reward& GetReward(int day) const;
  std::chrono::milliseconds GetTimeDifference() const;
  void CheckRewards();
  void ClaimPrize();
  void InitializeTimer();
  void Reset();
  void OnApplicationResume() override;

  static std::string GetLastRewardKey() { return "LastReward"; }
  static std::string GetLastRewardTimeKey() { return "LastRewardTime"; }
  static std::string GetDebugTimeKey() { return "DebugTime"; }

 private:
  void load_rewards_file();
  bool timer_started_ = false;
};

}  // namespace decant
