// A liquid colour as the catalogue stores it: four 32-bit floats compared exactly.
// The core keeps its own plain type so tools and tests need no runtime; the game converts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace puzzle {

struct Rgba {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  // Exact per-component equality: colours that differ only in alpha, or by any
  // rounding, are different liquids.
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Parses "#RRGGBB" or "#RRGGBBAA" (alpha defaults to FF); each byte becomes byte / 255.
std::optional<Rgba> parse_hex_color(std::string_view text);
// "#RRGGBBAA", each component rounded to the nearest byte.
std::string to_hex_color(const Rgba& color);

}  // namespace puzzle
