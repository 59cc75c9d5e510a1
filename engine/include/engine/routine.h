// Timed routines: C++20 coroutines owned by a component. The runtime resumes
// each waiting routine once per frame, after `update` (see runtime.h).
//
//   engine::Routine Bottle::MoveBottle() {
//     for (float t = 0; t <= 1; t += time().delta_time * movingspeed) {
//       ...;
//       co_await engine::next_frame();
//     }
//   }
//   start_routine(MoveBottle());
//
// Write routines as member functions (or free functions taking what they need by
// value). A lambda coroutine's captures live in the lambda object, not in the
// routine, so a temporary lambda would leave the routine with dangling captures.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace engine {

class Runtime;

// Shared between a Completion and the routine waiting on it.
struct CompletionState {
  bool done = false;
};

enum class WaitKind : std::uint8_t {
  none,          // runnable now (first step)
  next_frame,    // the next frame's routine phase
  game_seconds,  // game time reaches `until`; time scale 0 holds it
  real_seconds,  // unscaled time reaches `until`
  completion,    // the completion is done
  predicate,     // the predicate returns true (checked once per frame)
};

struct Wait {
  WaitKind kind = WaitKind::none;
  double until = 0;
  std::int64_t frame = 0;
  std::shared_ptr<CompletionState> completion;
  std::function<bool()> predicate;
};

class Routine {
 public:
  struct promise_type {
    Runtime* runtime = nullptr;  // set when the routine is started
    Wait wait;
    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();  // logs and ends the routine
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  bool valid() const { return static_cast<bool>(handle_); }
  // Hands the coroutine over to the scheduler.
  Handle release() { return std::exchange(handle_, {}); }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  Handle handle_;
};

// Identifies a started routine for stop_routine; 0 is "none".
using RoutineId = std::uint64_t;

namespace detail {
// Fills in the wait from the runtime's clock; defined in routine.cpp.
void set_wait(Routine::promise_type& p, WaitKind kind, double seconds);
}  // namespace detail

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const {
    detail::set_wait(h.promise(), WaitKind::next_frame, 0);
  }
  void await_resume() const noexcept {}
};

struct WaitSeconds {
  double seconds;
  bool unscaled;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const {
    detail::set_wait(h.promise(), unscaled ? WaitKind::real_seconds : WaitKind::game_seconds,
                     seconds);
  }
  void await_resume() const noexcept {}
};

struct WaitUntil {
  std::function<bool()> predicate;
  bool await_ready() const { return predicate(); }
  void await_suspend(Routine::Handle h) {
    h.promise().wait = Wait{WaitKind::predicate, 0, 0, nullptr, std::move(predicate)};
  }
  void await_resume() const noexcept {}
};

// Resumes in the next frame's routine phase.
inline NextFrame next_frame() {
  return {};
}
// Resumes in the first routine phase at which this many game seconds have passed.
inline WaitSeconds wait_seconds(double s) {
  return {s, false};
}
inline WaitSeconds wait_seconds_unscaled(double s) {
  return {s, true};
}
// Resumes in the first routine phase at which the predicate holds.
inline WaitUntil wait_until(std::function<bool()> predicate) {
  return {std::move(predicate)};
}

// A value delivered later by a callback (for example an HTTP reply posted to the
// main thread). Copies share one state; `complete` may be called before or after
// a routine awaits it. The awaiting routine resumes in the routine phase after
// completion, never from inside `complete`, so callbacks stay short.
template <class T>
class Completion {
  struct State : CompletionState {
    std::optional<T> value;
  };

 public:
  Completion() : state_(std::make_shared<State>()) {}
  void complete(T value) const {
    if (state_->done) return;
    state_->value = std::move(value);
    state_->done = true;
  }
  bool done() const { return state_->done; }
  const T& value() const { return *state_->value; }

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(Routine::Handle h) const {
      h.promise().wait = Wait{WaitKind::completion, 0, 0, state, {}};
    }
    T await_resume() const { return *state->value; }
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

 private:
  std::shared_ptr<State> state_;
};

template <>
class Completion<void> {
 public:
  Completion() : state_(std::make_shared<CompletionState>()) {}
  void complete() const { state_->done = true; }
  bool done() const { return state_->done; }

  struct Awaiter {
    std::shared_ptr<CompletionState> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(Routine::Handle h) const {
      h.promise().wait = Wait{WaitKind::completion, 0, 0, state, {}};
    }
    void await_resume() const noexcept {}
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

 private:
  std::shared_ptr<CompletionState> state_;
};

}  // namespace engine
