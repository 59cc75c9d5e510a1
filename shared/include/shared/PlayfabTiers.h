// The player's country tier and the title-data entry "Tiers" that lists the
// countries of each tier. The economy (blockers, achievements) differs by tier.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "backend/result.h"

namespace decant {

enum class PlayerCountryTier : int32_t {
  None = 0,
  Tier1 = 1,
  Tier2 = 2,
  Tier3 = 3,
};

// Country code (two capital letters, compared exactly) -> free text, per tier.
// A tier missing from the entry is an empty dictionary and so never matches.
struct PlayfabTiers {
  std::map<std::string, std::string> Tier1;
  std::map<std::string, std::string> Tier2;
  std::map<std::string, std::string> Tier3;

  // Parses the entry's JSON; anything not of its shape is an error.
  static backend::Result<PlayfabTiers> from_json(std::string_view text);
};

}  // namespace decant
