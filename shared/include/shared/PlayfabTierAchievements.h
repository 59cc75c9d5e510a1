// Level and coin thresholds of the achievements, per tier (title-data entry
// "TierAchievements"); the i-th entry configures the i-th achievement shown.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "backend/result.h"
#include "shared/PlayfabTiers.h"

namespace decant {

struct PlayfabAchievementsData {
  int32_t Achievement = 0;  // index in preference keys and attribution events
  int32_t coinNeed = 0;
  int32_t levelNeed = 0;

  PlayfabAchievementsData() = default;
  PlayfabAchievementsData(int32_t Achievement, int32_t coinNeed, int32_t levelNeed)
      : Achievement(Achievement), coinNeed(coinNeed), levelNeed(levelNeed) {}
  bool operator==(const PlayfabAchievementsData&) const = default;
};

struct PlayfabTierAchievements {
  std::vector<PlayfabAchievementsData> tier1Achievements;
  std::vector<PlayfabAchievementsData> tier2Achievements;
  std::vector<PlayfabAchievementsData> tier3Achievements;

  // The list of Account::current's tier (tier 3 when there is none).
  std::vector<PlayfabAchievementsData> GetAchievementByTier() const;
  // None and unknown tiers read as tier 3, as for the blockers.
  const std::vector<PlayfabAchievementsData>& achievements_of(PlayerCountryTier tier) const;

  // A missing tier list is empty; anything not of the entry's shape is an error.
  static backend::Result<PlayfabTierAchievements> from_json(std::string_view text);
};

}  // namespace decant
