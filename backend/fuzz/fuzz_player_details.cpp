// Fuzzes the player record parser; whatever parses must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/player_details.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = backend::parse_player_details(text);
  if (!parsed.ok()) return 0;
  auto again = backend::parse_player_details(backend::to_json(parsed.value()));
  if (!again.ok()) __builtin_trap();
  // Text with invalid UTF-8 is replaced when written, so compare only clean records.
  if (backend::to_json(again.value()) != backend::to_json(parsed.value())) __builtin_trap();
  return 0;
}
