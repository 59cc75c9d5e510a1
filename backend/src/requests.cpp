// Turns request bodies into typed requests; the service checks the values.
#include "backend/requests.h"

#include <cctype>
#include <iterator>

#include "json_util.h"

namespace backend {

using json_util::bad;
using json_util::json;

namespace {

// The shared first step of the body parsers: a body that is no JSON and a body that is JSON but no
// object get different messages.
Result<json> body_object(std::string_view body) {
  json doc = json_util::parse(body);
  if (doc.is_discarded()) return bad("the body is not valid JSON");
  if (!doc.is_object()) return bad("the body must be a JSON object");
  return doc;
}

// Tests for the member first, so an absent one is reported as missing and its type is left to
// string_member.
Result<std::string> required_string(const json& doc, const char* name) {
  if (!doc.contains(name)) return bad(std::string(name) + " is missing");
  return json_util::string_member(doc, name);
}

}  // namespace

Result<LoginRequest> parse_login_request(std::string_view body) {
  auto doc = body_object(body);
  if (!doc) return doc.error();
  auto id = required_string(doc.value(), "customId");
  if (!id) return id.error();
  // Without a create member the request does not ask for a new account, so login() answers
  // account_not_found for an unknown customId.
  LoginRequest out{std::move(id.value()), false};
  if (doc.value().contains("create")) {
    if (!doc.value().at("create").is_boolean()) return bad("create must be true or false");
    out.create = doc.value().at("create").get<bool>();
  }
  return out;
}

Result<CurrencyRequest> parse_currency_request(std::string_view body) {
  auto doc = body_object(body);
  if (!doc) return doc.error();
  auto code = required_string(doc.value(), "code");
  if (!code) return code.error();
  if (!doc.value().contains("amount")) return bad("amount is missing");
  const json& amount = doc.value().at("amount");
  // JSON numbers with a fraction or exponent parse as floats, so 5.0 and 1e3 are refused here.
  if (!amount.is_number_integer()) return bad("amount must be an integer");
  CurrencyRequest out{std::move(code.value()), 0, "", ""};
  if (amount.is_number_unsigned()) {
    // Anything past int64 is far past every limit; clamp so the service refuses it.
    const uint64_t value = amount.get<uint64_t>();
    // Cast directly, 9223372036854775808 would turn negative. Clamped to INT64_MAX it stays
    // positive, and check_amount refuses it as too large.
    out.amount = value > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(value);
  } else {
    out.amount = amount.get<int64_t>();
  }
  // Both members are optional and keep their empty strings when absent. The service reads an empty
  // idempotency key as none given and makes an id itself.
  for (auto [name, field] :
       {std::pair{"idempotencyKey", &out.idempotency_key}, std::pair{"reason", &out.reason}}) {
    if (!doc.value().contains(name)) continue;
    auto value = json_util::string_member(doc.value(), name);
    if (!value) return value.error();
    *field = std::move(value.value());
  }
  return out;
}

// Reads the writes and the removals of one update. Either member may be left out, but not both; an
// empty data object gets through here and is refused by update_user_data() when there is nothing
// to remove either.
Result<UserDataUpdate> parse_user_data_update(std::string_view body, const Limits& limits) {
  auto doc = body_object(body);
  if (!doc) return doc.error();
  UserDataUpdate out;
  const json& object = doc.value();
  if (!object.contains("data") && !object.contains("remove"))
    return bad("give data to write or keys to remove");
  if (object.contains("data")) {
    const json& data = object.at("data");
    if (!data.is_object()) return bad("data must be an object of strings");
    for (auto it = data.begin(); it != data.end(); ++it) {
      // Values are kept as opaque text, so a number or an object has to be sent as a string
      // holding its JSON.
      if (!it.value().is_string()) return bad("the value of " + it.key() + " must be a string");
      out.set[it.key()] = it.value().get<std::string>();
    }
  }
  if (object.contains("remove")) {
    const json& remove = object.at("remove");
    if (!remove.is_array()) return bad("remove must be an array of keys");
    for (const json& key : remove) {
      if (!key.is_string()) return bad("remove must hold only strings");
      out.remove.push_back(key.get<std::string>());
    }
  }
  // Writes and removals share one limit, so a key named in both counts twice. The service tests
  // the same limit again for callers that do not come through this parser.
  if (out.set.size() + out.remove.size() > limits.user_data_entries_per_update)
    return make_error(errc::too_large, "too many entries in one update (at most " +
                                           std::to_string(limits.user_data_entries_per_update) +
                                           ")");
  return out;
}

// Service and event are required, the time is optional and stays empty when absent.
Result<EventInput> parse_event(std::string_view body) {
  auto doc = body_object(body);
  if (!doc) return doc.error();
  EventInput out;
  for (auto [name, field] : {std::pair{"service", &out.service}, std::pair{"event", &out.event}}) {
    auto value = required_string(doc.value(), name);
    if (!value) return value.error();
    *field = std::move(value.value());
  }
  if (doc.value().contains("time")) {
    auto time = json_util::string_member(doc.value(), "time");
    if (!time) return time.error();
    out.time = std::move(time.value());
  }
  // The payload may be any JSON and is kept as text, so a client's spacing is not preserved. A
  // missing one becomes an empty object.
  out.payload = doc.value().contains("payload") ? json_util::dump(doc.value().at("payload")) : "{}";
  return out;
}

// Splits a comma-separated list. Empty text is an empty list and no error, but an empty key within
// a list is refused.
Result<std::vector<std::string>> parse_key_list(std::string_view text, const Limits& limits) {
  std::vector<std::string> keys;
  if (text.empty()) return keys;
  size_t start = 0;
  // The bound includes text.size() so that a trailing comma is noticed: for "a," the second round
  // starts at 2, finds an empty key and refuses. For "a,b" the start goes 0, 2, 4 and the loop
  // ends past the size of 3.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view key = text.substr(start, end - start);
    if (key.empty()) return bad("the key list holds an empty key");
    keys.emplace_back(key);
    // Tested inside the loop, so a long list stops at the first key over the limit.
    if (keys.size() > limits.keys_per_read)
      return make_error(errc::too_large,
                        "too many keys (at most " + std::to_string(limits.keys_per_read) + ")");
    start = end + 1;
  }
  return keys;
}

Result<PurchaseRequest> parse_purchase_request(std::string_view body) {
  auto doc = body_object(body);
  if (!doc) return doc.error();
  auto kind = required_string(doc.value(), "kind");
  if (!kind) return kind.error();
  auto key = required_string(doc.value(), "idempotencyKey");
  if (!key) return key.error();
  if (!doc.value().contains("index")) return bad("index is missing");
  const json& index = doc.value().at("index");
  // An integer beyond int64 converts to a negative number and is refused by the first bound. The
  // upper bound makes the cast to int32_t below exact.
  if (!index.is_number_integer() || index.get<int64_t>() < 0 || index.get<int64_t>() > INT32_MAX)
    return bad("index must be a position from 0");
  return PurchaseRequest{std::move(kind.value()), int32_t(index.get<int64_t>()),
                         std::move(key.value())};
}

// Returns the record as compact JSON text. Here it only has to be an object; which members it may
// hold is for progress::parse to decide.
Result<std::string> parse_progress_save(std::string_view body) {
  auto doc = body_object(body);
  if (!doc) return doc.error();
  if (!doc.value().contains("record") || !doc.value().at("record").is_object())
    return bad("record must be a JSON object");
  return doc.value().at("record").dump(-1, ' ', false, json::error_handler_t::replace);
}

// A code request has one field, so its kind is returned as a plain string with no check on which
// kinds exist.
Result<std::string> parse_code_request(std::string_view body) {
  auto doc = body_object(body);
  if (!doc) return doc.error();
  return required_string(doc.value(), "kind");
}

// Both fields must be present; the customId is tested first, so its error is the one reported when
// both are missing.
Result<LinkRequest> parse_link_request(std::string_view body) {
  auto doc = body_object(body);
  if (!doc) return doc.error();
  auto id = required_string(doc.value(), "customId");
  if (!id) return id.error();
  auto code = required_string(doc.value(), "code");
  if (!code) return code.error();
  return LinkRequest{std::move(id.value()), std::move(code.value())};
}

Result<std::string> parse_unlink_request(std::string_view body) {
  auto doc = body_object(body);
  if (!doc) return doc.error();
  return required_string(doc.value(), "customId");
}

}  // namespace backend

namespace backend {

namespace {

// The characters HTTP allows in a header name. Space is not among them, so "Host : x" is refused
// for its name.
bool is_token_char(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

// The cast to unsigned char keeps tolower defined for bytes above 0x7f.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower((unsigned char)c));
  return out;
}

// Returns a view into the caller's text, so that text has to outlive the result. Space and tab are
// the whitespace HTTP allows around a header value.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Walks the raw head line by line and returns the first fault found, or no value when there is
// none. The strict line and name rules leave one way to read the head, and the last tests make
// sure that one header alone decides where the body ends.
std::optional<std::string> request_head_fault(std::string_view head) {
  // The headers whose second copy a proxy and this server could each pick differently.
  static const char* const single[] = {"content-length", "transfer-encoding", "content-type",
                                       "authorization", "host"};
  // Counts run parallel to the names above. The test for both length headers reads seen[0], so
  // content-length must stay first in that list.
  size_t seen[std::size(single)] = {};
  std::optional<std::string> transfer_encoding;
  bool request_line = true;
  while (!head.empty()) {
    const size_t end = head.find('\n');
    if (end == std::string_view::npos) return "the request head does not end its last line";
    // An empty line feed at the very start is caught first, because head[end - 1] would then read
    // before the text.
    if (end == 0 || head[end - 1] != '\r') return "a line of the request head ends without CR";
    std::string_view line = head.substr(0, end - 1);
    head.remove_prefix(end + 1);
    if (line.empty()) break;  // the head's end
    if (line.find('\r') != std::string_view::npos) return "a bare CR in the request head";
    // The first line is no header, so it skips the name tests; only leading whitespace is refused
    // in it. The line is not empty here, which makes front() valid.
    if (request_line) {
      request_line = false;
      if (line.front() == ' ' || line.front() == '\t')
        return "the request line starts with a space";
      continue;
    }
    // A line starting with whitespace would continue the header above it, so its text could be
    // read as part of that value or as a header of its own.
    if (line.front() == ' ' || line.front() == '\t') return "a folded header line";
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return "a header line without a name";
    const std::string_view name = line.substr(0, colon);
    for (unsigned char c : name)
      if (!is_token_char(c)) return "a header name that is not a token";
    const std::string key = lower(name);
    // Header names ignore case, so the lowered name is compared, while the message repeats the
    // name as it was sent.
    for (size_t i = 0; i < std::size(single); ++i) {
      if (key != single[i]) continue;
      if (++seen[i] > 1) return "the " + std::string(name) + " header is given twice";
      if (key == "transfer-encoding") transfer_encoding = lower(trimmed(line.substr(colon + 1)));
    }
  }
  // Still set when the head was empty or began with a blank line.
  if (request_line) return "no request line";
  if (transfer_encoding) {
    // Only chunked is ours to undo; a coding before it would be ignored, one
    // after it leaves the body's end to the connection's close.
    if (*transfer_encoding != "chunked") return "a Transfer-Encoding other than chunked";
    if (seen[0] > 0) return "both Transfer-Encoding and Content-Length";
  }
  return std::nullopt;
}

}  // namespace backend
