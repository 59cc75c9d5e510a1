// Small static utilities shared by the game's screens: colour text, the level chosen to
// play, date-time arithmetic against the server time, number and address checks.
#pragma once

#include <string>

#include "engine/math.h"

namespace decant {

class Helpers {
 public:
  Helpers() = delete;

  // "#RGB", "#RGBA", "#RRGGBB" or "#RRGGBBAA" (or a colour name) to 0..1 components;
  // anything else logs "Invalid hex color value: <text>" and gives opaque black.
  static engine::Color HexToColor(const std::string& hex);
  // The level chosen to play ("levelvalue1"), 1 when absent.
  static int VerifyCurrentLocalLevel();
  // True when the backend's server time `serverTime` (the account's currentServerTime,
  // see account_server_time()) minus `lastRewardTime`, in fractional hours, is at least
  // `hourDifferenceRequired`. Either time not parsing (an empty server time: no
  // backend yet) logs an error and gives false.
  static bool TimeComparisonMethod(const std::string& lastRewardTime, int hourDifferenceRequired,
                                   const std::string& serverTime);
  // The date of a date-time text as "yyyy-MM-dd"; empty (and an error line) when it
  // does not parse.
  static std::string DateParsing(const std::string& date);
  // A plain decimal number ("-12.50", " 3 "); 0 for anything else.
  static double ConvertStringToDecimal(const std::string& value);
  static bool ValidateEmail(const std::string& input);
};

}  // namespace decant
