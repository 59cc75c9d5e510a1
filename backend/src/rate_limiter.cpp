// Token buckets by name.
#include "backend/rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace backend {

namespace {

// Past this many buckets, the ones that refilled completely are dropped: they
// hold nothing a fresh bucket would not.
constexpr size_t buckets_before_sweep = 100'000;

// Tokens grow with time up to the burst: 4 tokens at 2 per second after 1500 ms make 7. Time
// running backwards counts as no time, so it takes no tokens away.
double refilled(double tokens, double burst, double per_second, int64_t elapsed_ms) {
  return std::min(burst, tokens + per_second * double(std::max<int64_t>(elapsed_ms, 0)) / 1000.0);
}

// Rounded up, so the tokens are there once the wait is over: 0.25 tokens, cost 1 and 0.5 per
// second give 1500 ms. A bucket that does not refill answers one day, which also avoids dividing
// by zero.
int64_t wait_ms(double tokens, double cost, double per_second) {
  if (per_second <= 0) return int64_t(24) * 3600 * 1000;
  return int64_t(std::ceil((cost - tokens) * 1000.0 / per_second));
}

}  // namespace

// No value means the call may go ahead and its cost is paid; otherwise the result is the wait in
// milliseconds. A refused call costs nothing.
std::optional<int64_t> RateLimiter::take(const std::string& key, const Rate& rate, int64_t now_ms,
                                         double cost) {
  if (!rate.enabled()) return std::nullopt;
  std::lock_guard lock(mutex_);
  // The sweep walks the whole map under the lock, so it runs at most once a second even while the
  // map stays large.
  if (buckets_.size() >= buckets_before_sweep && now_ms - last_sweep_ms_ >= 1000) {
    forget_full_buckets(now_ms);
    last_sweep_ms_ = now_ms;
  }
  auto [it, fresh] =
      buckets_.try_emplace(key, Bucket{rate.burst, now_ms, rate.burst, rate.per_second});
  Bucket& bucket = it->second;
  if (!fresh) {
    bucket.tokens =
        refilled(bucket.tokens, rate.burst, rate.per_second, now_ms - bucket.updated_ms);
    // The time moves on together with the tokens; otherwise the next call would be credited for
    // the same interval again.
    bucket.updated_ms = now_ms;
    bucket.burst = rate.burst;
    bucket.per_second = rate.per_second;
  }
  // A call dearer than the whole burst waits for a full bucket and takes it all.
  cost = std::min(cost, rate.burst);
  if (bucket.tokens >= cost) {
    bucket.tokens -= cost;
    return std::nullopt;
  }
  return wait_ms(bucket.tokens, cost, rate.per_second);
}

// Looks without taking: neither the tokens nor their time are written back. An unknown key would
// start with a full bucket, so it counts as not empty.
std::optional<int64_t> RateLimiter::empty_for(const std::string& key, const Rate& rate,
                                              int64_t now_ms) {
  if (!rate.enabled()) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = buckets_.find(key);
  if (it == buckets_.end()) return std::nullopt;
  const Bucket& b = it->second;
  const double tokens = refilled(b.tokens, rate.burst, rate.per_second, now_ms - b.updated_ms);
  if (tokens >= 1) return std::nullopt;
  return wait_ms(tokens, 1, rate.per_second);
}

// The caller must hold mutex_. Each bucket is judged by the burst and rate it last saw, which is
// why take() stores them.
void RateLimiter::forget_full_buckets(int64_t now_ms) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    const Bucket& b = it->second;
    if (refilled(b.tokens, b.burst, b.per_second, now_ms - b.updated_ms) >= b.burst)
      it = buckets_.erase(it);
    else
      ++it;
  }
}

}  // namespace backend
