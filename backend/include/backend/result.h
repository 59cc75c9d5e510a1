// Errors as values: every backend call returns a Result holding either its value
// or an Error with a stable machine-readable code and a message for people.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace backend {

struct Error {
  std::string code;
  std::string message;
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
}  // namespace errc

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
