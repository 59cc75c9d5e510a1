// Parsing and formatting of date-times without the C library's locale- and
// time-zone-dependent functions, so results are the same on every machine.
#include "engine/platform/time_text.h"

#include <cstdio>

namespace engine {
namespace {

using namespace std::chrono;

// Reads exactly `count` digits at `pos`.
bool read_digits(std::string_view text, size_t& pos, int count, int& out) {
  // A failed read leaves `pos` and `out` as they were, since both are written only after the last
  // digit has passed.
  if (pos + count > text.size()) return false;
  int value = 0;
  for (int i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  out = value;
  return true;
}

bool expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<TimePoint> parse_date_time(std::string_view text) {
  size_t pos = 0;
  int y = 0, mo = 0, d = 0;
  if (!read_digits(text, pos, 4, y) || !expect(text, pos, '-') || !read_digits(text, pos, 2, mo) ||
      !expect(text, pos, '-') || !read_digits(text, pos, 2, d))
    return std::nullopt;
  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() knows month lengths and leap years: 2024-02-29 passes, 2023-02-29 is refused.
  if (!date.ok()) return std::nullopt;
  TimePoint result = time_point_cast<milliseconds>(sys_days{date});
  // A date alone stands for midnight UTC.
  if (pos == text.size()) return result;

  if (text[pos] != 'T' && text[pos] != ' ') return std::nullopt;
  ++pos;
  int h, mi, s = 0;
  if (!read_digits(text, pos, 2, h) || !expect(text, pos, ':') || !read_digits(text, pos, 2, mi))
    return std::nullopt;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!read_digits(text, pos, 2, s)) return std::nullopt;
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
      ++pos;
      size_t start = pos;
      int ms = 0, scale = 100;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // Each digit adds its share of a second: ".25" gives 2 * 100 + 5 * 10 = 250 ms. After
        // three digits scale is 0, so further digits are read but cut off, not rounded.
        ms += (text[pos] - '0') * scale;
        scale /= 10;
        ++pos;
      }
      // A separator with no digit behind it is refused.
      if (pos == start) return std::nullopt;
      result += milliseconds{ms};
    }
  }
  // Second 60 is let through, as in a leap second; the sum below carries it over, so 23:59:60
  // becomes 00:00:00 of the next day.
  if (h > 23 || mi > 59 || s > 60) return std::nullopt;
  result += hours{h} + minutes{mi} + seconds{s};
  // Without a zone the fields are taken as UTC.
  if (pos == text.size()) return result;

  if (text[pos] == 'Z' && pos + 1 == text.size()) return result;
  if (text[pos] != '+' && text[pos] != '-') return std::nullopt;
  int sign = text[pos] == '-' ? -1 : 1;
  ++pos;
  int oh, om;
  if (!read_digits(text, pos, 2, oh)) return std::nullopt;
  // The colon is optional: "+0200" reads the same as "+02:00".
  if (pos < text.size() && text[pos] == ':') ++pos;
  if (!read_digits(text, pos, 2, om) || pos != text.size() || oh > 23 || om > 59)
    return std::nullopt;
  // "+02:00" means the fields are two hours ahead of UTC.
  return result - sign * (hours{oh} + minutes{om});
}

namespace {

struct Fields {
  int y;
  unsigned mo, d;
  long long h, mi, s, ms;
};

// floor rounds towards the past, so `rest` is not negative even before 1970. One millisecond
// before the epoch gives the day 1969-12-31 and a rest of 86399999, which splits into 23, 59, 59
// and 999. The divisors rely on TimePoint counting milliseconds.
Fields split(TimePoint instant) {
  sys_days day_part = floor<days>(instant);
  year_month_day date{day_part};
  long long rest = (instant - day_part).count();
  return Fields{static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()),
                rest / 3600000,
                rest / 60000 % 60,
                rest / 1000 % 60,
                rest % 1000};
}

}  // namespace

std::string format_iso8601(TimePoint instant) {
  Fields f = split(instant);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", f.y, f.mo,
                f.d, f.h, f.mi, f.s, f.ms);
  return buffer;
}

std::string format_date(TimePoint instant) {
  Fields f = split(instant);
  char buffer[20];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", f.y, f.mo, f.d);
  return buffer;
}

std::string format_compact(TimePoint instant) {
  Fields f = split(instant);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d%02u%02uT%02lld%02lld%02lld", f.y, f.mo, f.d, f.h, f.mi,
                f.s);
  return buffer;
}

// Negative when `to` is the earlier one; 1500 ms apart gives 1.5.
double seconds_between(TimePoint from, TimePoint to) {
  return duration<double>(to - from).count();
}

}  // namespace engine
