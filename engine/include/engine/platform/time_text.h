// Date-time instants and the text forms the game exchanges with the backend and the
// preference store: ISO-8601 in, "yyyy-MM-ddTHH:mm:ss.fffZ" and "yyyy-MM-dd" out.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// An instant with millisecond precision. Local date-times use the same type: their
// fields read as the device's wall clock (see Clock::local_now).
using TimePoint = std::chrono::sys_time<std::chrono::milliseconds>;

// Accepts "yyyy-MM-dd", and "yyyy-MM-dd" + "T" or " " + "HH:mm[:ss[.fraction]]" with an
// optional "Z" or "+hh:mm" / "-hh:mm" / "+hhmm" offset. A text with an offset is turned
// into UTC; one without is taken field for field. Anything else gives nullopt.
std::optional<TimePoint> parse_date_time(std::string_view text);

// "yyyy-MM-ddTHH:mm:ss.fffZ", the form of the backend's server time.
std::string format_iso8601(TimePoint instant);
// "yyyy-MM-dd".
std::string format_date(TimePoint instant);
// "yyyyMMddTHHmmss", safe in file names.
std::string format_compact(TimePoint instant);

// Seconds from `from` to `to`, fractional.
double seconds_between(TimePoint from, TimePoint to);

}  // namespace engine
