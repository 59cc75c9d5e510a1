// UTF-8 helpers for the text drawer, which picks a font per code point.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace render {

// Splits UTF-8 text into code points; malformed bytes become U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);
std::string encode_utf8(const std::vector<char32_t>& code_points);

}  // namespace render
