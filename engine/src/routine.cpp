// Routine handles and the waits they suspend on.
#include "engine/routine.h"

#include <exception>

#include "engine/log.h"
#include "runtime_impl.h"

namespace engine {

// Owns a coroutine frame through a handle that moving empties in the source, so a frame is
// destroyed once, logs exceptions that leave a routine, and records what a suspended one waits
// for.
Routine& Routine::operator=(Routine&& other) noexcept {
  if (this != &other) {
    if (handle_) handle_.destroy();
    handle_ = std::exchange(other.handle_, {});
  }
  return *this;
}

Routine::~Routine() {
  if (handle_) handle_.destroy();
}

void Routine::promise_type::unhandled_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    log::error(std::string("routine ended by an exception: ") + e.what());
  } catch (...) {
    log::error("routine ended by an exception");
  }
}

namespace detail {
// Turns a duration into a deadline on the matching clock: 2 game seconds asked for at time 10 give
// `until` 12.
void set_wait(Routine::promise_type& p, WaitKind kind, double seconds) {
  Runtime* rt = p.runtime ? p.runtime : Runtime::current();
  Wait w;
  w.kind = kind;
  if (rt) {
    auto& impl = impl_of(*rt);
    w.frame = impl.wait_frame();
    if (kind == WaitKind::game_seconds) w.until = impl.time.time + seconds;
    if (kind == WaitKind::real_seconds) w.until = impl.time.unscaled_time + seconds;
  }
  p.wait = std::move(w);
}
}  // namespace detail

}  // namespace engine
