// Small helpers for reading untrusted JSON without exceptions: every failure
// becomes an Error naming the member at fault.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "backend/result.h"

namespace backend::json_util {

using nlohmann::json;

// The parsed text, or a discarded value when it is not JSON.
inline json parse(std::string_view text) {
  return json::parse(text, nullptr, false);
}

inline Error bad(const std::string& what) {
  return make_error(errc::invalid_request, what);
}

inline std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// An integer member that fits 32 bits; floats and booleans are not integers.
inline Result<int32_t> int32_member(const json& object, const char* name) {
  const json& value = object.at(name);
  if (!value.is_number_integer()) return bad(std::string(name) + " must be an integer");
  if (value.is_number_unsigned()) {
    if (value.get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max()))
      return bad(std::string(name) + " is out of range");
    return int32_t(value.get<uint64_t>());
  }
  const int64_t number = value.get<int64_t>();
  if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
    return bad(std::string(name) + " is out of range");
  return int32_t(number);
}

inline Result<std::string> string_member(const json& object, const char* name) {
  const json& value = object.at(name);
  if (!value.is_string()) return bad(std::string(name) + " must be a string");
  return value.get<std::string>();
}

}  // namespace backend::json_util
