// Readers of a reply's JSON that never throw: a member that is missing or of the
// wrong type reads as the fallback. Both of the game's HTTP clients (the native one
// and the page's) read the server's replies with these.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace backend::json_read {

inline std::string text_of(const nlohmann::json& object, const char* name,
                           std::string fallback = {}) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

inline int64_t integer_of(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

inline const nlohmann::json& object_of(const nlohmann::json& object, const char* name) {
  static const nlohmann::json empty = nlohmann::json::object();
  auto it = object.find(name);
  return it != object.end() && it->is_object() ? *it : empty;
}

}  // namespace backend::json_read
