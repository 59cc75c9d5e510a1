// A player's tier from their country code.
#include "shared/CountryCodes.h"

#include "shared/account.h"

namespace decant {

// Looks the country up in the current account's tier table. Without an account there is no table
// to search, so the answer is None, as for an unlisted country.
PlayerCountryTier CountryCodes::GetPlayerTier(const std::string& countryCode) {
  if (!Account::current) return PlayerCountryTier::None;
  return GetPlayerTier(Account::current->playfabTiers, countryCode);
}

PlayerCountryTier CountryCodes::GetPlayerTier(const PlayfabTiers& tiers,
                                              const std::string& countryCode) {
  if (countryCode.empty()) return PlayerCountryTier::None;
  // The tables are searched in order, so a code listed in two of them takes the lower-numbered
  // tier.
  if (tiers.Tier1.contains(countryCode)) return PlayerCountryTier::Tier1;
  if (tiers.Tier2.contains(countryCode)) return PlayerCountryTier::Tier2;
  if (tiers.Tier3.contains(countryCode)) return PlayerCountryTier::Tier3;
  return PlayerCountryTier::None;
}

}  // namespace decant
