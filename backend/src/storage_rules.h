// The refusals both storages give in the same words, so a client sees one service
// whichever database is behind it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backend/result.h"

namespace backend {

// Why a guarded balance change matched no row: the player holds no such currency, or
// the change would take the balance below 0 (`delta` < 0) or past its largest value.
Error balance_refusal(bool holds_currency, int64_t delta);

// The refusal when a player's user data would exceed `max_keys` entries.
Error too_many_entries(size_t max_keys);

}  // namespace backend
