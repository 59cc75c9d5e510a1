// A multicast list of callbacks told the coin balance: coin labels add
// themselves when created and remove themselves when destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace decant {

class CurrencyCallbacks {
 public:
  using Callback = std::function<void(int32_t)>;
  using Token = uint64_t;  // 0 is never handed out

  // Returns the token that removes this callback again.
  Token add(Callback callback);
  // Removing an unknown or already removed token does nothing.
  void remove(Token token);
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }

  // Calls each callback in the order added. A callback may add or remove
  // callbacks: ones added during the call wait for the next one, and ones
  // removed during it are skipped, so a label that left is never called.
  void operator()(int32_t coins);

 private:
  struct Entry {
    Token token;
    Callback callback;
  };
  bool contains(Token token) const;

  std::vector<Entry> entries_;
  Token next_token_ = 1;
};

}  // namespace decant
