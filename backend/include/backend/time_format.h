// The server time's text form, "yyyy-MM-ddTHH:mm:ss.fffZ", in UTC.
#pragma once

#include <cstdint>
#include <string>

namespace backend {

std::string format_server_time(int64_t unix_ms);

}  // namespace backend
