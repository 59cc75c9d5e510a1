// Hex colour text to and from the catalogue's four-float colours.
#include "puzzle/color.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace puzzle {
namespace {

// Turns "#RRGGBB" or "#RRGGBBAA" text into floats and writes floats back as eight upper-case
// digits, clamping and rounding so that a parsed byte comes back unchanged.
int to_byte(float component) {
  float clamped = component < 0.0f ? 0.0f : (component > 1.0f ? 1.0f : component);
  return static_cast<int>(std::lround(clamped * 255.0f));
}

}  // namespace

std::optional<Rgba> parse_hex_color(std::string_view text) {
  if (text.empty() || text.front() != '#') return std::nullopt;
  text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  float components[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (std::size_t i = 0; i < text.size() / 2; ++i) {
    unsigned byte = 0;
    const char* first = text.data() + 2 * i;
    const auto [end, error] = std::from_chars(first, first + 2, byte, 16);
    // from_chars stops at a character that is no hex digit and still reports success, so "#1G0000"
    // is caught by end alone.
    if (error != std::errc{} || end != first + 2) return std::nullopt;
    components[i] = static_cast<float>(byte) / 255.0f;
  }
  return Rgba{components[0], components[1], components[2], components[3]};
}

std::string to_hex_color(const Rgba& color) {
  // Room for '#', eight digits and the terminator; to_byte's clamp keeps each component to two
  // digits.
  char buffer[10];
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", to_byte(color.r), to_byte(color.g),
                to_byte(color.b), to_byte(color.a));
  return buffer;
}

}  // namespace puzzle
