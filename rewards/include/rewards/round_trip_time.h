// The daily-reward record's date-time text: local date and time with seven
// fraction digits and the local offset ("2024-03-05T10:00:00.0000000+01:00"),
// written and read with fixed digits, so regional settings never change it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/time_text.h"

namespace decant::rewards {

// `local` holds the wall-clock fields; `offset_minutes` is local minus UTC.
std::string format_round_trip(engine::TimePoint local, int offset_minutes);
// The instant in the device's current zone (`offset_minutes`), as local fields.
// A text without an offset is taken as local already. nullopt for anything else.
std::optional<engine::TimePoint> parse_round_trip(std::string_view text, int offset_minutes);

// The device clock's local offset in whole minutes.
int local_offset_minutes();

}  // namespace decant::rewards
