#include "host/settled_backend.h"

#include "engine/main_thread.h"

namespace host {

// inner_ is the last member, so the mutex, the condition variable and the count exist before make
// runs and until the inner client is destroyed.
SettledBackend::SettledBackend(
    const std::function<std::unique_ptr<backend::Client>(backend::Poster)>& make)
    : inner_(make([this](std::function<void()> reply) {
        // Queued first, counted down second; the other way round a waiter could wake before the
        // reply is in the queue.
        engine::main_thread::post(std::move(reply));
        posted();
      })) {}

// Each call is counted before it is handed on, so its reply can never be posted
// (and uncounted) first.
void SettledBackend::sending() {
  std::lock_guard lock(mutex_);
  ++outstanding_;
}

void SettledBackend::posted() {
  std::lock_guard lock(mutex_);
  // A post that matches no counted call must not take the count to -1: the next sent() would then
  // bring it to 0, and a wait would end with that call still open.
  if (outstanding_ > 0) --outstanding_;
  settled_.notify_all();
}

bool SettledBackend::wait_settled(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping, so with nothing outstanding this returns true at
  // once. The lock is released during the sleep, which lets posted() in.
  return settled_.wait_for(lock, timeout, [this] { return outstanding_ == 0; });
}

}  // namespace host
