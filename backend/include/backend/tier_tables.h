// The three title-data documents of the tier configuration: countries per
// tier, levels blocked behind a coin balance, and achievement thresholds.
// The operator's command line checks entries with these before storing them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backend/result.h"

namespace backend {

inline constexpr const char* tiers_key = "Tiers";
inline constexpr const char* tier_blockers_key = "TierBlockers";
inline constexpr const char* tier_achievements_key = "TierAchievements";

// "Tiers": {"Tier1":{"US":"..."},"Tier2":{...},"Tier3":{...}}; a missing tier is empty.
struct TierCountries {
  std::array<std::map<std::string, std::string>, 3> tiers;
};

struct TierBlocker {
  int32_t levelToBlock = 0;
  int32_t coinNeed = 0;
};

// "TierBlockers": {"tier1Blocker":[{"levelToBlock":20,"coinNeed":500}],...}.
struct TierBlockerTable {
  std::array<std::vector<TierBlocker>, 3> tiers;
};

struct TierAchievement {
  int32_t Achievement = 0;
  int32_t coinNeed = 0;
  int32_t levelNeed = 0;
};

// "TierAchievements": {"tier1Achievements":[{"Achievement":0,"coinNeed":0,"levelNeed":5}],...}.
struct TierAchievementTable {
  std::array<std::vector<TierAchievement>, 3> tiers;
};

Result<TierCountries> parse_tier_countries(std::string_view text);
Result<TierBlockerTable> parse_tier_blockers(std::string_view text);
Result<TierAchievementTable> parse_tier_achievements(std::string_view text);

}  // namespace backend
