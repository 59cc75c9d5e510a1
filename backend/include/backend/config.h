// The settings of the service core: currencies, limits and ticket lifetime.
// Every value has a sane default; the server's command line overrides them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace backend {

struct Limits {
  size_t custom_id_bytes = 128;
  size_t user_data_key_bytes = 64;
  size_t user_data_value_bytes = 16 * 1024;
  size_t user_data_keys_per_player = 100;
  size_t user_data_entries_per_update = 32;
  size_t title_data_key_bytes = 64;
  size_t title_data_value_bytes = 1024 * 1024;
  size_t keys_per_read = 100;
  size_t event_name_bytes = 64;
  size_t event_time_bytes = 40;
  size_t event_payload_bytes = 8 * 1024;
  // Largest body the HTTP server reads; bigger requests get 413 unread.
  size_t request_body_bytes = 64 * 1024;
};

struct ServiceConfig {
  // The title's virtual currencies and what a new player starts with.
  // A code not listed here is refused everywhere.
  std::map<std::string, int32_t> starting_balances = {{"CN", 0}, {"LV", 1}};
  // Largest amount one add or subtract call may move.
  int32_t max_amount_per_call = 1'000'000;
  int64_t ticket_lifetime_ms = 24LL * 3600 * 1000;
  Limits limits;
};

}  // namespace backend
