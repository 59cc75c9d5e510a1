// Session tickets: 256 random bits from the kernel's CSPRNG, handed to the
// client once; the server keeps only their SHA-256, so a leaked database holds
// no usable ticket.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace backend {

// 64 lower-case hex characters, or nothing when the kernel gave no randomness.
std::optional<std::string> new_ticket();
// True for text of the shape new_ticket() makes; anything else is refused unhashed.
bool is_ticket_shaped(std::string_view text);
std::string ticket_hash(std::string_view ticket);

}  // namespace backend
