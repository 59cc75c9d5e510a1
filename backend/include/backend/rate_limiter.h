// Token buckets by name ("an address's logins", "a player's adds"), kept in
// memory: a flood from one source is refused with the time until its next call
// would be allowed, and never costs a database round trip.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "backend/config.h"

namespace backend {

class RateLimiter {
 public:
  // Takes one call from the bucket `key`; when it is empty, how many
  // milliseconds until it holds one again. Disabled rates always allow.
  std::optional<int64_t> take(const std::string& key, const Rate& rate, int64_t now_ms,
                              double cost = 1);
  // How long until the bucket holds one call again, without taking anything.
  std::optional<int64_t> empty_for(const std::string& key, const Rate& rate, int64_t now_ms);

 private:
  struct Bucket {
    double tokens = 0;
    int64_t updated_ms = 0;
    double burst = 0;
    double per_second = 0;
  };
  void forget_full_buckets(int64_t now_ms);

  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  int64_t last_sweep_ms_ = 0;  // sweeps run at most once a second
};

}  // namespace backend
