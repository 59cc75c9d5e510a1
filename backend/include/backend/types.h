// Plain records that cross the backend's interfaces: what a login returns, a
// player's balances and data, attribution events, and what operators look at.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace backend {

using StringMap = std::map<std::string, std::string>;
// Currency code -> balance. Balances always fit a 32-bit signed int.
using Balances = std::map<std::string, int32_t>;

// Where a player was last seen; only the country is known to us.
struct Location {
  std::string country_code;  // two capital letters
  int64_t seen_ms = 0;       // UTC milliseconds since the epoch
};

struct Profile {
  std::string player_id;
  int64_t created_ms = 0;
  std::vector<Location> locations;  // newest first; empty when the country is unknown
};

struct Login {
  std::string ticket;  // the bearer secret; never logged
  int64_t ticket_expires_ms = 0;
  bool created = false;  // this login created the account
  Profile profile;
};

// An attribution event as a game sends it: opaque to us, kept for operators.
struct EventInput {
  std::string service;  // which attribution service it was meant for
  std::string event;    // the event name
  std::string time;     // the client's time text, as sent
  std::string payload;  // compact JSON text
};

struct EventRecord {
  int64_t id = 0;
  std::string player_id;
  EventInput input;
  int64_t received_ms = 0;
};

// What `player show` prints.
struct PlayerView {
  std::string custom_id;
  Profile profile;
  Balances balances;
  StringMap user_data;
};

}  // namespace backend
