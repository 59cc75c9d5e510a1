// Fuzzes the tier configuration and economy policy parsers the operator's loads go through.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/economy_policy.h"
#include "backend/tier_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)backend::parse_tier_countries(text);
  (void)backend::parse_tier_blockers(text);
  (void)backend::parse_tier_achievements(text);
  (void)backend::parse_economy_policy(text);
  return 0;
}
