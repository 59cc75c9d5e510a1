// The title data's "Tiers", read through the backend's parser of the same entry so
// the game and the operator's checks accept one shape.
#include "shared/PlayfabTiers.h"

#include <utility>

#include "backend/tier_tables.h"

namespace decant {

backend::Result<PlayfabTiers> PlayfabTiers::from_json(std::string_view text) {
  auto parsed = backend::parse_tier_countries(text);
  if (!parsed) return parsed.error();
  PlayfabTiers out;
  out.Tier1 = std::move(parsed.value().tiers[0]);
  out.Tier2 = std::move(parsed.value().tiers[1]);
  out.Tier3 = std::move(parsed.value().tiers[2]);
  return out;
}

}  // namespace decant
