// Helpers: colour text, the chosen level, date-time and number parsing, address checks.
#include "shared/Helpers.h"

#include <cctype>
#include <charconv>
#include <regex>

#include "engine/log.h"
#include "engine/platform/platform.h"
#include "engine/platform/time_text.h"
#include "shared/pref_keys.h"

namespace decant {

engine::Color Helpers::HexToColor(const std::string& hex) {
  // HTML notation: hexadecimal only after "#"; without it, only a colour name.
  bool bare_hex = !hex.empty() && hex[0] != '#' &&
                  hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  if (auto color = engine::Color::parse(hex); color && !bare_hex) return *color;
  engine::log::error("Invalid hex color value: " + hex);
  return engine::Color{0, 0, 0, 1};
}

int Helpers::VerifyCurrentLocalLevel() {
  return engine::platform().prefs.get_int(keys::levelvalue1, pref_defaults::levelvalue1_verify);
}

bool Helpers::TimeComparisonMethod(const std::string& lastRewardTime, int hourDifferenceRequired,
                                   const std::string& server_text) {
  auto server = engine::parse_date_time(server_text);
  auto last = engine::parse_date_time(lastRewardTime);
  if (!server || !last) {
    engine::log::error("TimeComparisonMethod: cannot read the date-time \"" +
                       (server ? lastRewardTime : server_text) + "\"");
    return false;
  }
  double hours = engine::seconds_between(*last, *server) / 3600.0;
  engine::log::info("TimeComparisonMethod: " + std::to_string(hours) + " hours since " +
                    lastRewardTime);
  return hours >= hourDifferenceRequired;
}

std::string Helpers::DateParsing(const std::string& date) {
  auto parsed = engine::parse_date_time(date);
  if (!parsed) {
    engine::log::error("DateParsing: not a date-time: \"" + date + "\"");
    return {};
  }
  std::string text = engine::format_date(*parsed);
  engine::log::info("DateParsing: " + text);
  return text;
}

double Helpers::ConvertStringToDecimal(const std::string& value) {
  // A decimal number as written by people: optional sign, digits, optional fraction,
  // surrounding spaces. No exponents, no infinities, no hexadecimal.
  size_t begin = value.find_first_not_of(" \t");
  size_t end = value.find_last_not_of(" \t");
  if (begin == std::string::npos) return 0;
  std::string_view text(value.data() + begin, end - begin + 1);
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  size_t digits = 0, dots = 0;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)))
      ++digits;
    else if (c == '.')
      ++dots;
    else
      return 0;
  }
  if (digits == 0 || dots > 1) return 0;
  std::string normal = (text[0] == '.' ? "0" : "") + std::string(text);
  double result = 0;
  auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), result);
  if (ec != std::errc() || ptr != normal.data() + normal.size()) return 0;
  return negative ? -result : result;
}

bool Helpers::ValidateEmail(const std::string& input) {
  // The standard library's matcher recurses per character, so a huge text could
  // exhaust the stack; no address is longer than 254 characters.
  if (input.size() > 254) return false;
  static const std::regex pattern(R"(^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$)");
  return std::regex_match(input, pattern);
}

}  // namespace decant
