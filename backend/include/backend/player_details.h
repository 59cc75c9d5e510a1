// The player record the game keeps as user data "playerDetails": a compact JSON
// object. Shared by the game and the backend so both read and write one shape.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "backend/result.h"

namespace backend {

inline constexpr const char* player_details_key = "playerDetails";

struct PlayerDetails {
  int32_t lastReward = 0;
  std::string lastRewardTime;
  std::string lastWithdrawRequestTime;
  bool specialPass = false;

  bool operator==(const PlayerDetails&) const = default;
};

// Members in declaration order, no whitespace; a new record is
// {"lastReward":0,"lastRewardTime":"","lastWithdrawRequestTime":"","specialPass":false}.
std::string to_json(const PlayerDetails& details);
// Missing members keep their defaults and unknown ones are ignored; a member of
// the wrong type, or text that is not a JSON object, is an error.
Result<PlayerDetails> parse_player_details(std::string_view text);

}  // namespace backend
