// The progress a player keeps with the account beside the currencies (coins and
// level, with their ledger) and the shop items (bought in one transaction with
// their payment): stocks of hints and tubes, quests, achievements, the daily
// reward's streak and the chosen skin and background. It is one JSON record in
// the player's user data under "progress", versioned by the server:
//
//   {"version": 7,
//    "stocks": {"hints": {"REPLICA": [earned, spent], ...}, "tubes": {...}},
//    "quests": [0, 2, 1, 0, 0, 0],            // per quest: 0 open, 1 claimable, 2 claimed
//    "achievements": [1, 1, 0, 0, 0],         // per achievement: 1 once unlocked
//    "daily": {"lastReward": 3, "claimed": 3, "time": "...", "at": MS},
//    "skin": {"value": 2, "at": MS}, "background": {"value": 1, "at": MS}}
//
// Devices play offline and send their whole record when they are back; the
// server merges it with the stored one. The merge is commutative, associative
// and idempotent, so records may arrive in any order, twice, or late, and
// every device ends with the same record:
//   stocks        each device (a random replica name of its own) counts what it
//                 earned and spent; per replica the larger count wins, and the
//                 stock is what the game starts with plus all earned less all
//                 spent, never below 0. A hint spent on two devices at once is
//                 spent twice; one earned on either is never lost.
//   quests,       per entry the further state wins: a quest claimed on one
//   achievements  device stays claimed (its coins were paid once, by its grant's key).
//   daily         the claim made later ("at") wins whole: a streak runs on one
//                 clock, so two devices' claims of a day cannot both advance it.
//   skin,         the later choice wins; at equal times one is picked by its text, so
//   background    every device picks the same one. Ownership is the server's (shop
//                 items), so a choice of an item not owned shows the first one.
// Coins, level and items are never in the record, so no merge can lose them.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "backend/result.h"

namespace backend::progress {

inline constexpr const char* user_data_key = "progress";
// What a record may hold at most, so it stays well inside a user-data value.
inline constexpr size_t max_replicas = 64;
inline constexpr size_t max_entries = 64;  // quests, achievements

// A record as a client sent it, checked member by member (an unknown member is
// refused rather than dropped, so nothing a newer game keeps is lost unseen).
// The empty text is the empty record.
Result<nlohmann::json> parse(std::string_view text);

// The record that holds both: see the rules above. "version" is not merged.
nlohmann::json merge(const nlohmann::json& a, const nlohmann::json& b);

// The stock of "hints" or "tubes" the record adds up to, given what a new
// player starts with.
int64_t stock(const nlohmann::json& record, const char* name, int64_t starting);

}  // namespace backend::progress
