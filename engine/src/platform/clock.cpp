// The system clock and the controllable clock of tests and the headless driver.
#include "engine/platform/clock.h"

#include <cmath>
#include <ctime>

namespace engine {

using namespace std::chrono;

TimePoint SystemClock::utc_now() const {
  return time_point_cast<milliseconds>(system_clock::now());
}

// Returns the UTC time shifted by the zone's offset, so its date and hour read as local wall time.
// It is not a true instant and should not be compared with utc_now.
TimePoint SystemClock::local_now() const {
  TimePoint now = utc_now();
  std::time_t seconds_now = system_clock::to_time_t(system_clock::now());
  std::tm local{};
  localtime_r(&seconds_now, &local);
  return now + seconds{local.tm_gmtoff};
}

// Starts at 09:00 UTC on 1 January 2025, so runs begin from the same moment every time.
FakeClock::FakeClock()
    : utc_ms_(time_point_cast<milliseconds>(sys_days{2025y / January / 1} + 9h)
                  .time_since_epoch()
                  .count()) {}

TimePoint FakeClock::utc_now() const {
  return TimePoint{milliseconds{utc_ms_.load()}};
}

TimePoint FakeClock::local_now() const {
  return utc_now() + minutes{offset_minutes_.load()};
}

void FakeClock::set_utc(TimePoint instant) {
  utc_ms_ = instant.time_since_epoch().count();
}

// Text that cannot be parsed returns false and leaves the clock as it was.
bool FakeClock::set_text(std::string_view iso8601) {
  auto parsed = parse_date_time(iso8601);
  if (!parsed) return false;
  set_utc(*parsed);
  return true;
}

void FakeClock::advance_seconds(double seconds_to_add) {
  // Rounded to the nearest millisecond: 0.25 adds 250. A negative amount moves the clock back.
  utc_ms_ += static_cast<long long>(std::llround(seconds_to_add * 1000.0));
}

// Affects local_now only. With 90 minutes, 09:00 UTC reads as 10:30 local.
void FakeClock::set_local_offset_minutes(int minutes_ahead) {
  offset_minutes_ = minutes_ahead;
}

}  // namespace engine
