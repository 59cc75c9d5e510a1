// Daily-reward claims: a streak day every 24 hours, a restart after 48, and the
// cycle wrapping after its last day.
#include "rewards/DailyRewards.h"

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/platform/atomic_file.h"
#include "rewards/reward_panels.h"
#include "rewards/round_trip_time.h"
#include "shared/pref_keys.h"

namespace decant {

// Works out from the stored day and time of the last claim which streak day is open, and pays it.
// InitializeTimer restores the debug offset, runs CheckRewards and then signals onInitialize;
// ClaimPrize writes a new record, adds the coins and checks again. Elapsed time is measured from
// now plus debugTime, so both must be set before a check. The wait left over comes from
// GetTimeDifference as a span.
std::string format_time_span(std::chrono::milliseconds span) {
  using namespace std::chrono;
  const long long total_seconds = duration_cast<seconds>(span).count();  // toward zero
  const long long hours = (total_seconds / 3600) % 24;
  const long long minutes = (total_seconds / 60) % 60;
  const long long secs = total_seconds % 60;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", hours, minutes, secs);
  return buffer;
}

void DailyRewards::fields(engine::Fields& f) {
  DailyRewardsCore::fields(f);
  f("rewards", rewards);
  f("rewards_file", rewards_file);
  f("keepOpen", keepOpen);
}

void DailyRewards::awake() {
  DailyRewardsCore::awake();
  // The base class's awake may have destroyed this object, and then nothing more should be loaded.
  // Otherwise a list already set through the fields wins over the file.
  if (destroyed() || object().destroyed()) return;
  if (rewards.empty() && !rewards_file.empty()) load_rewards_file();
}

void DailyRewards::start() {
  if (!timer_started_) InitializeTimer();
}

void DailyRewards::load_rewards_file() {
  const auto text = engine::read_whole_file(runtime().config().data_dir + "/" + rewards_file);
  // With exceptions off, a file that cannot be read, parsed here as empty text, gives a discarded
  // document just as malformed JSON does, so both end in the same log line.
  nlohmann::json doc = nlohmann::json::parse(text ? *text : std::string(), nullptr, false);
  if (doc.is_discarded() || !doc.contains("rewards") || !doc["rewards"].is_array()) {
    engine::log::error("daily rewards: " + rewards_file + " is missing or not a list of rewards");
    return;
  }
  for (const auto& r : doc["rewards"]) {
    Reward reward;
    reward.unit = r.value("unit", "");
    reward.reward = r.value("reward", 0);
    reward.sprite.name = r.value("sprite", "");
    rewards.push_back(reward);
  }
}

// Days count from 1, so day 1 is element 0. A day out of range logs an error and yields a shared
// blank Reward, which keeps the returned reference valid.
const Reward& DailyRewards::GetReward(int day) const {
  static const Reward none;
  if (day < 1 || day > static_cast<int>(rewards.size())) {
    engine::log::error("daily rewards: there is no day " + std::to_string(day));
    return none;
  }
  return rewards[static_cast<std::size_t>(day - 1)];
}

// Without a debug offset, a claim at 10:00 seen at 15:00 leaves 24 - 5 = 19 hours; zero or less
// means the wait is over.
std::chrono::milliseconds DailyRewards::GetTimeDifference() const {
  return std::chrono::hours(24) + (lastRewardTime - now) - debugTime;
}

void DailyRewards::CheckRewards() {
  auto& prefs = engine::platform().prefs;
  const std::string last_time =
      prefs.get_string(keys::LastRewardTime, pref_defaults::LastRewardTime);
  lastReward = prefs.get_int(keys::LastReward, pref_defaults::LastReward);
  if (last_time.empty()) {
    availableReward = 1;
    return;
  }
  const auto parsed = rewards::parse_round_trip(last_time, rewards::local_offset_minutes());
  if (!parsed) {
    // An unreadable record must not lock the player out: start the cycle again.
    engine::log::error("daily rewards: the last claim time '" + last_time +
                       "' cannot be read; starting again from day 1");
    availableReward = 1;
    lastReward = 0;
    return;
  }
  lastRewardTime = *parsed;
  const double hours = std::abs(engine::seconds_between(lastRewardTime, now + debugTime)) / 3600.0;
  // Whole days since the claim: 23 hours gives 0 and offers nothing, 30 gives 1 and continues the
  // streak, 48 gives 2 and restarts it.
  const auto days = static_cast<long long>(hours / 24.0);
  if (days == 0) {
    availableReward = 0;
  } else if (days == 1) {
    // Once the last day is claimed the cycle begins again; lastReward drops to 0 so that no cell
    // still counts as claimed.
    if (lastReward == static_cast<int>(rewards.size())) {
      availableReward = 1;
      lastReward = 0;
    } else {
      availableReward = lastReward + 1;
      engine::log::info(" Player can claim prize " + std::to_string(availableReward));
    }
  } else {
    availableReward = 1;
    lastReward = 0;
    engine::log::info(" Prize reset ");
  }
}

void DailyRewards::ClaimPrize() {
  if (availableReward < 1) {
    engine::log::error("Error! The player is trying to claim the same reward twice.");
    return;
  }
  // Copied because the closing CheckRewards overwrites availableReward: it reads the time just
  // stored, finds 0 days and sets 0, so a second call is refused.
  const int day = availableReward;
  onClaimPrize(day);
  engine::log::info("daily reward of day " + std::to_string(day) + " claimed");
  auto& prefs = engine::platform().prefs;
  prefs.set_int(keys::LastReward, day);
  prefs.set_int(keys::ClaimedRewards, day);
  prefs.set_string(keys::LastRewardTime,
                   rewards::format_round_trip(now + debugTime, rewards::local_offset_minutes()));
  prefs.set_int(keys::DebugTime, static_cast<int>(debugTime.count()));
  rewards::add_coins(GetReward(day).reward, "daily_reward");
  CheckRewards();
}

void DailyRewards::InitializeTimer() {
  timer_started_ = true;
  InitializeDate();
  // Restored before CheckRewards, which adds it to now; the signal comes last so that listeners
  // read finished values.
  debugTime = std::chrono::hours(
      engine::platform().prefs.get_int(keys::DebugTime, pref_defaults::DebugTime));
  CheckRewards();
  onInitialize(false, "");
}

// Clears stored records only; availableReward and lastReward keep their values until CheckRewards
// runs again.
void DailyRewards::Reset() {
  auto& prefs = engine::platform().prefs;
  prefs.delete_key(keys::LastReward);
  prefs.delete_key(keys::LastRewardTime);
  prefs.delete_key(keys::DebugTime);
}

void DailyRewards::OnApplicationResume() {
  DailyRewardsCore::OnApplicationResume();
  CheckRewards();
}

}  // namespace decant
