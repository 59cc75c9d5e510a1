// Round-trip date-time text for the daily rewards, independent of the locale.
#include "rewards/round_trip_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "engine/platform/platform.h"

namespace decant::rewards {

// Writes a local time with its zone offset and reads such text back as local time. A time of
// 14:05:09.250 at offset 330 ends in "T14:05:09.2500000+05:30".
std::string format_round_trip(engine::TimePoint local, int offset_minutes) {
  using namespace std::chrono;
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> tod{local - day};
  // The sign is printed separately, so hours and minutes come from the absolute value: -90 gives
  // "-01:30".
  const int off = std::abs(offset_minutes);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03d0000%c%02d:%02d",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(tod.hours().count()),
                static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()),
                static_cast<int>(tod.subseconds().count()), offset_minutes < 0 ? '-' : '+',
                off / 60, off % 60);
  return buffer;
}

// "yyyy-MM-ddTHH:mm:ss" fills 19 characters, so searching from 19 skips the dashes of the date.
// With offset 330, "14:05:09+05:30" parses to 08:35:09 UTC and returns to 14:05:09; text without a
// zone is taken as local already.
std::optional<engine::TimePoint> parse_round_trip(std::string_view text, int offset_minutes) {
  const auto parsed = engine::parse_date_time(text);
  if (!parsed) return std::nullopt;
  // A text with a zone comes back as UTC; move it into the device's zone.
  const bool has_zone =
      text.size() > 19 &&
      (text.back() == 'Z' || text.find('+', 19) != text.npos || text.find('-', 19) != text.npos);
  if (!has_zone) return parsed;
  return *parsed + std::chrono::minutes(offset_minutes);
}

int local_offset_minutes() {
  const auto& clock = engine::platform().clock;
  const double seconds = engine::seconds_between(clock.utc_now(), clock.local_now());
  // The clocks are read one after the other, so the gap can be slightly off; rounding turns
  // 19799.98 seconds into 330 minutes where truncation would give 329.
  return static_cast<int>(std::lround(seconds / 60.0));
}

}  // namespace decant::rewards
