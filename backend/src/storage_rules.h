// The rules and refusals both storages share, so a client sees one service
// whichever database is behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string>
#include <string_view>

#include "backend/result.h"
#include "backend/storage.h"

namespace backend {

// Why a guarded balance change matched no row: the player holds no such currency, or
// the change would take the balance below 0 (`delta` < 0) or past its largest value.
Error balance_refusal(bool holds_currency, int64_t delta);

// The ledger entry of a currency's starting balance, which the system gives a
// new player in the transaction that makes the account.
BalanceChange starting_balance(int64_t player_id, const std::string& code, int64_t balance,
                               int64_t now_ms);

// The refusal when a player's user data would exceed `max_keys` entries.
Error too_many_entries(size_t max_keys);

// The answer to a change whose key the ledger already holds with `code` and
// `delta`: the first answer again, or a refusal when the key was used for another change.
Result<ChangeReceipt> replay_of(const BalanceChange& change, std::string_view code, int64_t delta,
                                int64_t balance);

// Clients' gains are counted per minute, so the rolling limits read at most a
// day's minutes however many adds a player makes. A minute counts while any
// part of it lies inside the window, which errs on the strict side by under a minute.
inline constexpr int64_t gain_minute_ms = 60'000;
inline int64_t minute_of(int64_t now_ms) {
  return now_ms - now_ms % gain_minute_ms;
}
// Minutes that start after this overlap the window ending now.
inline int64_t window_edge(int64_t now_ms, int64_t window_ms) {
  return now_ms - window_ms - gain_minute_ms;
}
// How long until the gains of `minute_ms` and before leave the window.
inline int64_t gains_leave_after(int64_t minute_ms, int64_t window_ms, int64_t now_ms) {
  return std::max<int64_t>(minute_ms + gain_minute_ms + window_ms - now_ms, 1);
}

// What the ledger keeps as the request identifier of a change that came without one.
std::string server_request_id();

}  // namespace backend
