// A small list of listeners that can be added and removed by token, for the daily
// rewards' notifications that a panel follows only while it is visible.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace decant {

template <class... Args>
class Notification {
 public:
  using Listener = std::function<void(Args...)>;
  using Token = std::uint64_t;

  Token add(Listener listener) {
    listeners_.push_back({next_, std::move(listener)});
    return next_++;
  }
  void remove(Token token) {
    std::erase_if(listeners_, [token](const auto& entry) { return entry.first == token; });
  }
  std::size_t size() const { return listeners_.size(); }
  void operator()(Args... args) const {
    const auto snapshot = listeners_;
    for (const auto& entry : snapshot) entry.second(args...);
  }

 private:
  std::vector<std::pair<Token, Listener>> listeners_;
  Token next_ = 1;
};

}  // namespace decant
