// The player operations over HTTP+JSON, synchronous: the transport under the
// asynchronous HTTP client, and a handy driver for tests and benchmarks.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "backend/player_api.h"

namespace backend {

// Keeps one keep-alive connection; use one object per thread.
std::unique_ptr<PlayerApi> make_http_player_api(const std::string& base_url,
                                                std::chrono::milliseconds timeout);

}  // namespace backend
