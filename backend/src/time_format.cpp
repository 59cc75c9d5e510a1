// Formats UTC times the way the game stores the server time.
#include "backend/time_format.h"

#include <chrono>
#include <cstdio>

namespace backend {

std::string format_server_time(int64_t unix_ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> point{milliseconds{unix_ms}};
  // Rounding down, not towards zero, keeps the time of day non-negative before 1970: -1 ms falls
  // on day -1 with 86399999 ms left, giving 1969-12-31T23:59:59.999Z.
  const auto day = floor<days>(point);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> clock{point - day};
  // A four-digit year needs 24 characters and the terminator; snprintf cuts off whatever would not
  // fit.
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()),
                int(clock.subseconds().count()));
  return text;
}

}  // namespace backend
