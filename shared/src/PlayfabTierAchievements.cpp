// The title data's "TierAchievements", read through the backend's parser of the
// same entry, and the achievements of the player's tier.
#include "shared/PlayfabTierAchievements.h"

#include "backend/tier_tables.h"
#include "shared/account.h"

namespace decant {

backend::Result<PlayfabTierAchievements> PlayfabTierAchievements::from_json(std::string_view text) {
  auto parsed = backend::parse_tier_achievements(text);
  if (!parsed) return parsed.error();
  PlayfabTierAchievements out;
  // These pointers follow the order of the parsed tiers array: index 0 fills tier 1, index 2 fills
  // tier 3. Reordering them would give players another tier's achievements.
  std::vector<PlayfabAchievementsData>* lists[] = {&out.tier1Achievements, &out.tier2Achievements,
                                                   &out.tier3Achievements};
  for (int i = 0; i < 3; ++i)
    for (const auto& row : parsed.value().tiers[i])
      lists[i]->emplace_back(row.Achievement, row.coinNeed, row.levelNeed);
  return out;
}

// A tier of None falls to the default and gets the tier 3 list. The result refers into this object
// and must not outlive it.
const std::vector<PlayfabAchievementsData>& PlayfabTierAchievements::achievements_of(
    PlayerCountryTier tier) const {
  switch (tier) {
    case PlayerCountryTier::Tier1:
      return tier1Achievements;
    case PlayerCountryTier::Tier2:
      return tier2Achievements;
    default:
      return tier3Achievements;
  }
}

// Hands out a copy, which outlives this object. With no account the tier is None, so this is the
// tier 3 list.
std::vector<PlayfabAchievementsData> PlayfabTierAchievements::GetAchievementByTier() const {
  return achievements_of(account_tier());
}

}  // namespace decant
