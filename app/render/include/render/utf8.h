// Colour markup in interface texts: "<color=#RRGGBB>", "<color=#RRGGBBAA>" or a colour
// name, closed by "</color>", nestable. Anything else that looks like a tag is text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/liquid.h"

namespace render {

struct TextRun {
  std::string text;
  // Unset: the label's own colour.
  std::optional<Rgba> color;
};

std::vector<TextRun> parse_color_markup(std::string_view text);

// "#RGB", "#RRGGBB", "#RRGGBBAA" or one of the common names; nullopt when unknown.
std::optional<Rgba> parse_color_name(std::string_view text);

// Splits UTF-8 text into code points; malformed bytes become U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);
std::string encode_utf8(const std::vector<char32_t>& code_points);

}  // namespace render
