// The rules and refusals both storages share, so a client sees one service
// whichever database is behind it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
// Whether a player's user data, `entries` of `bytes` after a write, fits its budget.
Status judge_user_data_size(const UserDataBudget& budget, int64_t entries, int64_t bytes);
// A day's events used up, to retry when the next UTC day begins.
Error event_budget_reached(int64_t bytes_per_day, int64_t now_ms);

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

// Purchases: the ledger entry of a payment carries this reason, which clients'
// own changes may not use, so the audit can pair every payment with its item.
inline constexpr const char* purchase_reason_prefix = "purchase ";
std::string purchase_reason(const std::string& kind, int32_t index);
BalanceChange purchase_payment(const ItemPurchase& purchase);
OwnedItem item_of(const ItemPurchase& purchase);
// The first receipt again, or a refusal when the key bought another item.
Result<PurchaseReceipt> replayed_purchase(const ItemPurchase& purchase, const OwnedItem& earlier,
                                          int64_t balance);
Error key_reused_for_another_change();
Error already_owned_refusal(const ItemPurchase& purchase);

// Items whose payment is missing from the ledger, and purchase payments whose
// item is missing; one "customId: what" line each. The same SQL on both engines.
inline constexpr const char* audit_unpaid_items =
    "SELECT COALESCE(p.custom_id, '#' || i.player_id) || ': ' || i.kind || ' ' || i.idx "
    "FROM items i LEFT JOIN players p ON p.id = i.player_id "
    "LEFT JOIN ledger l ON l.player_id = i.player_id AND l.request_id = i.request_id "
    "WHERE i.price > 0 AND (l.id IS NULL OR l.delta != -i.price OR l.code != i.code)";
inline constexpr const char* audit_lost_items =
    "SELECT COALESCE(p.custom_id, '#' || l.player_id) || ': ' || l.reason "
    "FROM ledger l LEFT JOIN players p ON p.id = l.player_id "
    "LEFT JOIN items i ON i.player_id = l.player_id AND i.request_id = l.request_id "
    "WHERE l.reason LIKE 'purchase %' AND l.source = 'client' AND i.player_id IS NULL";

// Links and codes.
Error unusable_code();
Error linked_elsewhere();
Error only_way_in();
Error not_linked_here();

// What the ledger keeps as the request identifier of a change that came without one.
std::string server_request_id();

}  // namespace backend
