// Errors as values: every backend call returns a Result holding either its value
// or an Error with a stable machine-readable code and a message for people.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace backend {

struct Error {
  std::string code;
  std::string message;
  // When the same call may succeed later: how long to wait first (0: no hint).
  int64_t retry_after_ms = 0;
};

// The codes clients may see. They are part of the wire format, so never rename one.
namespace errc {
inline constexpr const char* invalid_request = "invalid_request";    // malformed body or field
inline constexpr const char* invalid_argument = "invalid_argument";  // well-formed but not allowed
inline constexpr const char* too_large = "too_large";                // a key, value or body too big
inline constexpr const char* not_logged_in = "not_logged_in";        // client side: no ticket yet
inline constexpr const char* invalid_ticket = "invalid_ticket";      // missing, forged or expired
inline constexpr const char* account_not_found = "account_not_found";
inline constexpr const char* player_not_found = "player_not_found";
inline constexpr const char* unknown_currency = "unknown_currency";
inline constexpr const char* invalid_amount = "invalid_amount";
inline constexpr const char* insufficient_funds = "insufficient_funds";
inline constexpr const char* balance_overflow = "balance_overflow";
inline constexpr const char* limit_exceeded = "limit_exceeded";  // too many entries for a player
inline constexpr const char* not_found = "not_found";            // no such route or entry
inline constexpr const char* unavailable = "unavailable";        // network or service down
inline constexpr const char* storage_error = "storage_error";
inline constexpr const char* internal = "internal";
// The title's economy policy refuses what a client asked of a currency or record.
inline constexpr const char* change_not_allowed = "change_not_allowed";  // no client adds/subtracts
inline constexpr const char* amount_over_limit = "amount_over_limit";    // above the largest add
inline constexpr const char* gain_limit_reached = "gain_limit_reached";  // hour or day gain used up
inline constexpr const char* operator_owned = "operator_owned";  // a member only operators set
// The same idempotency key came with a different change.
inline constexpr const char* idempotency_key_reused = "idempotency_key_reused";
// Shops and accounts.
inline constexpr const char* already_owned = "already_owned";  // the item was bought before
inline constexpr const char* unknown_item = "unknown_item";    // no such item in the shop
inline constexpr const char* invalid_code = "invalid_code";    // unknown, expired or used
inline constexpr const char* device_linked_elsewhere = "device_linked_elsewhere";
inline constexpr const char* last_way_in = "last_way_in";    // the account's only device
inline constexpr const char* rate_limited = "rate_limited";  // too many calls; see retry_after_ms
inline constexpr const char* budget_reached = "budget_reached";  // a day's event bytes used up
inline constexpr const char* unsupported_media_type = "unsupported_media_type";
inline constexpr const char* too_many_connections = "too_many_connections";
}  // namespace errc

// True when sending the same call again later may succeed: the network, the
// service or a limit that frees up with time. A retried change must carry its
// idempotency key, so that a copy the backend already applied is not applied twice.
inline bool is_retryable(const std::string& code) {
  return code == errc::unavailable || code == errc::storage_error || code == errc::internal ||
         code == errc::rate_limited || code == errc::gain_limit_reached ||
         code == errc::too_many_connections || code == errc::budget_reached;
}

// The value of calls that only succeed or fail.
struct Done {};

template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

using Status = Result<Done>;

inline Error make_error(const char* code, std::string message) {
  return Error{code, std::move(message)};
}

}  // namespace backend
