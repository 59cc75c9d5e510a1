// Levels blocked behind a minimum coin balance, per tier (title-data entry
// "TierBlockers"), and the level-cost record the level-blocker component authors.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "backend/result.h"
#include "engine/fields.h"
#include "shared/PlayfabTiers.h"

namespace decant {

struct PlayfabBlocker {
  int32_t levelToBlock = 0;  // the level number as the level buttons show it
  int32_t coinNeed = 0;      // the smallest balance with which that level may start

  PlayfabBlocker() = default;
  PlayfabBlocker(int32_t levelToBlock, int32_t coinNeed)
      : levelToBlock(levelToBlock), coinNeed(coinNeed) {}
  bool operator==(const PlayfabBlocker&) const = default;
};

struct PlayfabTierBlockers {
  std::vector<PlayfabBlocker> tier1Blocker;
  std::vector<PlayfabBlocker> tier2Blocker;
  std::vector<PlayfabBlocker> tier3Blocker;

  // The list of Account::current's tier (tier 3 when there is none).
  std::vector<PlayfabBlocker> GetBlockersByTier() const;
  // None and unknown tiers read as tier 3: a player of unknown country pays tier-3 prices.
  const std::vector<PlayfabBlocker>& blockers_of(PlayerCountryTier tier) const;

  // A missing tier list is empty; anything not of the entry's shape is an error.
  static backend::Result<PlayfabTierBlockers> from_json(std::string_view text);
};

// A level's coin cost, authored into the level-blocker component.
struct LevelInfo {
  int32_t levelNo = 0;
  int32_t levelCost = 0;

  void fields(engine::Fields& f) {
    f("levelNo", levelNo);
    f("levelCost", levelCost);
  }
};

}  // namespace decant
