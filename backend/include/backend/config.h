// The settings of the service core: currencies, limits, ticket lifetime and the
// defences of a public server. Every value has a sane default; the server's
// command line overrides them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// A token bucket: `burst` calls at once, refilled at `per_second`. A burst of 0
// turns the limit off.
struct Rate {
  double per_second = 0;
  double burst = 0;
  bool enabled() const { return burst > 0; }
};

// How often one address or one player may call. Many players can share an
// address (a carrier's NAT), so the address limits sit well above a player's.
struct RateLimits {
  Rate logins_per_address{20, 200};
  Rate logins_per_player{1, 30};  // the game logs in whenever its main menu loads
  Rate creations_per_address{1, 30};
  Rate currency_per_address{100, 500};
  Rate currency_per_player{10, 60};
  // Typing a link or recovery code: a person mistypes a few times, a guesser
  // needs billions of tries. Both the address and the calling account count.
  Rate code_attempts_per_address{1.0 / 60, 10};
  Rate code_attempts_per_player{1.0 / 60, 10};
  Rate codes_made_per_player{1.0 / 60, 10};
  // Every call that changes which devices reach an account, or looks at a code
  // to: making a code, previewing and redeeming one, unlinking. A person links
  // a device now and then; each call writes the account's history.
  Rate link_calls_per_player{1, 20};
  Rate link_calls_per_address{20, 400};

  // Attribution events and user-data writes (the progress record's saves among
  // them), counted in calls and in bytes (a burst of bytes is at least one
  // largest body, so any single call fits). The game sends a few of each per level.
  Rate events_per_player{2, 60};
  Rate event_bytes_per_player{4 * 1024, 256 * 1024};
  Rate events_per_address{50, 1000};
  Rate event_bytes_per_address{256 * 1024, 4 * 1024 * 1024};
  Rate user_data_per_player{2, 60};
  Rate user_data_bytes_per_player{8 * 1024, 256 * 1024};
  Rate user_data_per_address{50, 1000};
  Rate user_data_bytes_per_address{512 * 1024, 8 * 1024 * 1024};
  // Requests whose ticket was missing, unknown or expired: past this an
  // address is refused before its tickets are looked up.
  Rate auth_failures_per_address{2, 100};

  static RateLimits none() {
    RateLimits off;
    for (Rate* rate : off.all()) *rate = Rate{};
    return off;
  }
  std::vector<Rate*> all() {
    return {&logins_per_address,          &logins_per_player,          &creations_per_address,
            &currency_per_address,        &currency_per_player,        &events_per_player,
            &event_bytes_per_player,      &events_per_address,         &event_bytes_per_address,
            &user_data_per_player,        &user_data_bytes_per_player, &user_data_per_address,
            &user_data_bytes_per_address, &auth_failures_per_address,  &code_attempts_per_address,
            &code_attempts_per_player,    &codes_made_per_player,      &link_calls_per_player,
            &link_calls_per_address};
  }
};

struct ServiceConfig {
  // The title's virtual currencies and what a new player starts with.
  // A code not listed here is refused everywhere.
  std::map<std::string, int32_t> starting_balances = {{"CN", 0}, {"LV", 1}};
  // Largest amount one add or subtract call may move, whatever the policy says.
  int32_t max_amount_per_call = 1'000'000;
  int64_t ticket_lifetime_ms = 24LL * 3600 * 1000;
  // A new login past this many live tickets revokes the player's oldest.
  size_t live_tickets_per_player = 10;
  // Whether the title's economy policy binds player calls (title data
  // "EconomyPolicy", else the shipped one).
  bool enforce_economy_policy = true;
  RateLimits rates;
  Limits limits;

  // The core inside the game on the player's own device: the database is the
  // player's file, so a policy or a rate limit there would defend nothing and
  // only get in the way of tests that set a game up. The ledger is still kept,
  // and `decant-backend check --policy` shows whether play stayed in the policy.
  static ServiceConfig embedded() {
    ServiceConfig config;
    config.enforce_economy_policy = false;
    config.rates = RateLimits::none();
    return config;
  }
};

}  // namespace backend
