// The rules and refusals both storages share, so a client sees one service
// whichever database is behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/result.h"
#include "backend/storage.h"

namespace backend {

// Why a guarded balance change matched no row: the player holds no such currency, or
// the change would take the balance below 0 (`delta` < 0) or past its largest value.
Error balance_refusal(bool holds_currency, int64_t delta);

// The refusal when a player's user data would exceed `max_keys` entries.
Error too_many_entries(size_t max_keys);

// The answer to a change whose key the ledger already holds with `code` and
// `delta`: the first answer again, or a refusal when the key was used for another change.
Result<ChangeReceipt> replay_of(const BalanceChange& change, std::string_view code, int64_t delta,
                                int64_t balance);

// What the ledger keeps as the request identifier of a change that came without one.
std::string server_request_id();

}  // namespace backend
