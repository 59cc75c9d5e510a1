// The tier records of the title data, read through the backend's parsers of
// the same entries so the game and the operator's checks accept one shape.
#include <utility>

#include "backend/tier_tables.h"
#include "shared/CountryCodes.h"
#include "shared/PlayfabTierAchievements.h"
#include "shared/PlayfabTierBlockers.h"
#include "shared/PlayfabTiers.h"
#include "shared/account.h"

namespace decant {

namespace {

// None when no account exists yet, which the lookups below treat like a country of no tier.
PlayerCountryTier tier_of_instance() {
  return Account::current ? Account::current->playerTier : PlayerCountryTier::None;
}

}  // namespace

backend::Result<PlayfabTiers> PlayfabTiers::from_json(std::string_view text) {
  // A parser's error goes back unchanged and no half-filled table is returned.
  auto parsed = backend::parse_tier_countries(text);
  if (!parsed) return parsed.error();
  PlayfabTiers out;
  // The parser's tiers are counted from 0, so tiers[0] is Tier1.
  out.Tier1 = std::move(parsed.value().tiers[0]);
  out.Tier2 = std::move(parsed.value().tiers[1]);
  out.Tier3 = std::move(parsed.value().tiers[2]);
  return out;
}

// Uses the current account's country lists; before there is an account the answer is None,
// whatever the code.
PlayerCountryTier CountryCodes::GetPlayerTier(const std::string& countryCode) {
  if (!Account::current) return PlayerCountryTier::None;
  return GetPlayerTier(Account::current->playfabTiers, countryCode);
}

PlayerCountryTier CountryCodes::GetPlayerTier(const PlayfabTiers& tiers,
                                              const std::string& countryCode) {
  // The lists are asked in order, so a country named in two of them gets the lower tier number. An
  // empty code, or one in no list, gives None.
  if (countryCode.empty()) return PlayerCountryTier::None;
  if (tiers.Tier1.contains(countryCode)) return PlayerCountryTier::Tier1;
  if (tiers.Tier2.contains(countryCode)) return PlayerCountryTier::Tier2;
  if (tiers.Tier3.contains(countryCode)) return PlayerCountryTier::Tier3;
  return PlayerCountryTier::None;
}

backend::Result<PlayfabTierBlockers> PlayfabTierBlockers::from_json(std::string_view text) {
  auto parsed = backend::parse_tier_blockers(text);
  if (!parsed) return parsed.error();
  PlayfabTierBlockers out;
  // The order of these pointers ties index i of the parsed tiers to its list. They point into the
  // local table, so they are used before it is returned.
  std::vector<PlayfabBlocker>* lists[] = {&out.tier1Blocker, &out.tier2Blocker, &out.tier3Blocker};
  for (int i = 0; i < 3; ++i)
    for (const auto& row : parsed.value().tiers[i])
      lists[i]->emplace_back(row.levelToBlock, row.coinNeed);
  return out;
}

// None takes the default branch: a player whose country is unknown or unlisted gets the third
// tier's blockers. The reference points into this table and is valid only as long as the table is.
const std::vector<PlayfabBlocker>& PlayfabTierBlockers::blockers_of(PlayerCountryTier tier) const {
  switch (tier) {
    case PlayerCountryTier::Tier1:
      return tier1Blocker;
    case PlayerCountryTier::Tier2:
      return tier2Blocker;
    default:
      return tier3Blocker;
  }
}

// Returns a copy for the current player's tier, which stays valid when the table is replaced.
std::vector<PlayfabBlocker> PlayfabTierBlockers::GetBlockersByTier() const {
  return blockers_of(tier_of_instance());
}

backend::Result<PlayfabTierAchievements> PlayfabTierAchievements::from_json(std::string_view text) {
  auto parsed = backend::parse_tier_achievements(text);
  if (!parsed) return parsed.error();
  PlayfabTierAchievements out;
  std::vector<PlayfabAchievementsData>* lists[] = {&out.tier1Achievements, &out.tier2Achievements,
                                                   &out.tier3Achievements};
  // Rows are appended in the order the parser gives them, so a position in the title data is the
  // same position here.
  for (int i = 0; i < 3; ++i)
    for (const auto& row : parsed.value().tiers[i])
      lists[i]->emplace_back(row.Achievement, row.coinNeed, row.levelNeed);
  return out;
}

// Follows the same rule as blockers_of(): without a tier the player gets the third list, not an
// empty one.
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

std::vector<PlayfabAchievementsData> PlayfabTierAchievements::GetAchievementByTier() const {
  return achievements_of(tier_of_instance());
}

}  // namespace decant
