// The title data's "TierBlockers", read through the backend's parser of the same
// entry, and the blockers of the player's tier.
#include "shared/PlayfabTierBlockers.h"

#include "backend/tier_tables.h"
#include "shared/account.h"

namespace decant {

backend::Result<PlayfabTierBlockers> PlayfabTierBlockers::from_json(std::string_view text) {
  auto parsed = backend::parse_tier_blockers(text);
  if (!parsed) return parsed.error();
  PlayfabTierBlockers out;
  std::vector<PlayfabBlocker>* lists[] = {&out.tier1Blocker, &out.tier2Blocker, &out.tier3Blocker};
  for (int i = 0; i < 3; ++i)
    for (const auto& row : parsed.value().tiers[i])
      lists[i]->emplace_back(row.levelToBlock, row.coinNeed);
  return out;
}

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

std::vector<PlayfabBlocker> PlayfabTierBlockers::GetBlockersByTier() const {
  return blockers_of(account_tier());
}

}  // namespace decant
