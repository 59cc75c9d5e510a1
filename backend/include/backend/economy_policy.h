// The title's economy policy: what game clients may do to each currency (add,
// subtract, how much at once, how much a player may gain in a rolling hour and
// day) and which members of their user data only the operator may set. It is the
// title-data entry "EconomyPolicy", loaded by the operator like the tier tables;
// a database without one uses the shipped data/title/EconomyPolicy.json.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backend/result.h"
#include "backend/types.h"

namespace backend {

inline constexpr const char* economy_policy_key = "EconomyPolicy";

inline constexpr int64_t hour_ms = 3600LL * 1000;
inline constexpr int64_t day_ms = 24 * hour_ms;

struct CurrencyPolicy {
  bool client_add = false;
  bool client_subtract = false;
  int64_t max_add = 0;  // the largest single client add
  // The most one player may gain through client adds in any rolling hour and day.
  int64_t max_gain_per_hour = 0;
  int64_t max_gain_per_day = 0;
};

// How much a player may keep of user data, and send of events in a UTC day,
// in bytes; past it the write is refused. The rate limits bound how fast a
// player fills these; these bound how much the database holds for one player.
struct StorageBudget {
  int64_t user_data_bytes = 256 * 1024;
  int64_t event_bytes_per_day = 1024 * 1024;
};

struct EconomyPolicy {
  // A currency not listed may not be changed by clients at all.
  std::map<std::string, CurrencyPolicy> currencies;
  // User-data key -> member -> that member's value (compact JSON) when absent.
  // Clients write these records but never change these members.
  std::map<std::string, std::map<std::string, std::string>> operator_owned;
  // "storageBudget": {"userDataBytes": N, "eventBytesPerDay": N}; either may be absent.
  StorageBudget storage_budget;
};

// {"currencies":{"CN":{"clientAdd":true,"clientSubtract":true,"maxAdd":10000,
//   "maxGainPerHour":100000,"maxGainPerDay":400000}},
//  "operatorOwned":{"playerDetails":{"specialPass":false}}}
// Unknown members are refused, so a misspelt limit cannot silently mean none.
Result<EconomyPolicy> parse_economy_policy(std::string_view text);

// The text of data/title/EconomyPolicy.json as it was when this program was built.
std::string_view shipped_economy_policy();

// Whether a client may move `amount` (positive) of `code` at all, and at once.
Status judge_client_change(const EconomyPolicy& policy, std::string_view code, int64_t amount,
                           bool add);
// Whether a client add of `amount` fits what the player gained by client adds in
// the last hour and day (not counting this one).
Status judge_gain(const CurrencyPolicy& policy, std::string_view code, int64_t amount,
                  int64_t gained_last_hour, int64_t gained_last_day);

// Refuses a client's user-data write that would change an operator-owned member:
// `current` holds the stored values of the keys written or removed.
Status judge_user_data(const EconomyPolicy& policy, const StringMap& current, const StringMap& set,
                       const std::vector<std::string>& remove);

// Replays one player's ledger (oldest first) against the policy: every client
// change the policy would have refused, as "entry ID: message".
std::vector<std::string> audit_ledger_against(const EconomyPolicy& policy,
                                              const std::vector<LedgerEntry>& entries);

}  // namespace backend
