// Parsing of the HTTP API's request bodies and query values into typed requests.
// Pure functions of text, so they are fuzzed on their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/config.h"
#include "backend/result.h"
#include "backend/types.h"

namespace backend {

struct LoginRequest {
  std::string custom_id;
  bool create = false;
};

struct UserDataUpdate {
  StringMap set;
  std::vector<std::string> remove;
};

// {"customId":"...","create":true}
Result<LoginRequest> parse_login_request(std::string_view body);
// {"code":"CN","amount":25,"idempotencyKey":"...","reason":"..."}; the last two may be absent.
Result<CurrencyRequest> parse_currency_request(std::string_view body);
// {"data":{"key":"value"},"remove":["key"]}; either may be absent but not both.
Result<UserDataUpdate> parse_user_data_update(std::string_view body, const Limits& limits);
// {"service":"...","event":"...","time":"...","payload":{...}}; payload is any JSON.
Result<EventInput> parse_event(std::string_view body);
// {"kind":"bottle","index":3,"idempotencyKey":"..."}
Result<PurchaseRequest> parse_purchase_request(std::string_view body);
// {"record":{...}}: the progress record, as compact JSON text.
Result<std::string> parse_progress_save(std::string_view body);
// {"kind":"link"} or {"kind":"recovery"}
Result<std::string> parse_code_request(std::string_view body);
struct LinkRequest {
  std::string custom_id;  // the device asking
  std::string code;
};
// {"customId":"...","code":"..."}
Result<LinkRequest> parse_link_request(std::string_view body);
// {"customId":"..."}
Result<std::string> parse_unlink_request(std::string_view body);
// What makes a request's head (its request line and header lines, up to and
// including the empty line) one that two readers could frame differently, or
// nothing when it is sound: folded lines, a header name that is not a token,
// a framing or credential header given twice, Transfer-Encoding other than
// exactly "chunked", or Transfer-Encoding beside Content-Length. A request a
// proxy in front would read as one and this server as two is refused whole.
std::optional<std::string> request_head_fault(std::string_view head);

// "a,b,c" -> keys; an empty text is no filter.
Result<std::vector<std::string>> parse_key_list(std::string_view text, const Limits& limits);

}  // namespace backend
