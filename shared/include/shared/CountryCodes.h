// Works out a player's tier from their two-letter country code.
#pragma once

#include <string>

#include "shared/PlayfabTiers.h"

namespace decant {

class CountryCodes {
 public:
  // The tier of `countryCode` in Account::current's tier lists; None
  // when there is no backend component yet.
  static PlayerCountryTier GetPlayerTier(const std::string& countryCode);
  // The same against given lists. First match wins (Tier1, then Tier2, then
  // Tier3); an empty code or one in no list is None.
  static PlayerCountryTier GetPlayerTier(const PlayfabTiers& tiers, const std::string& countryCode);
};

}  // namespace decant
