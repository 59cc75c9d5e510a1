// Fuzzes the parsing of every HTTP request body and query value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/requests.h"

// Runs five parsers over the same bytes; four results are dropped, so those calls test only that
// parsing survives any input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const backend::Limits limits;
  (void)backend::parse_login_request(text);
  (void)backend::parse_currency_request(text);
  (void)backend::parse_user_data_update(text, limits);
  (void)backend::parse_event(text);
  auto keys = backend::parse_key_list(text, limits);
  // A refused list is fine, but accepted keys must be non-empty and comma-free: for "a,,b",
  // returning an empty middle key would trap.
  if (keys.ok()) {
    for (const auto& key : keys.value())
      if (key.empty() || key.find(',') != std::string::npos) __builtin_trap();
  }
  return 0;
}
