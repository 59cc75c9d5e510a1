// The device's side of the progress record the account keeps (the record and
// its merge rules: backend/progress_record.h). The game keeps playing on its
// preferences; this turns them into the device's record and writes the
// account's merged record back into them. What changed between two looks is
// found by comparing with what the last look saw, so no feature has to report
// its changes: a hint spent anywhere shows up as the stock having dropped.
// The preferences are the durable part: a change made offline waits in them
// (as the difference from the last look) and goes with the next record sent.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "engine/platform/preference_store.h"

namespace decant::progress_mirror {

inline constexpr int achievement_count = 5;

// Counts what changed since the last look into this device's own counters and
// choices (changed choices take `now_ms`), and returns the device's record.
nlohmann::json local_record(engine::PreferenceStore& prefs, int64_t now_ms);

// Writes the account's record into the preferences, keeping what changed on the
// device since the record was sent: stocks, quest and achievement states, the
// daily claim, the chosen skin and background. True when a preference changed.
bool apply(engine::PreferenceStore& prefs, const nlohmann::json& account, int64_t now_ms);

// Forgets everything the device holds of an account: stocks and their counts,
// quests, achievements, the daily claim, the chosen and owned skins and
// backgrounds, the level and the board left mid-way. A device that joins another
// account does this first, so nothing of the account it left is merged into the
// one it joined; the refresh that follows brings the joined account's back.
// Settings (sound, language, consent) and the device's own statistics stay.
void forget(engine::PreferenceStore& prefs);

}  // namespace decant::progress_mirror
