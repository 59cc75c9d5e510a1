// The coin callback list of the backend component.
#include "services/currency_callbacks.h"

#include <algorithm>

namespace decant {

CurrencyCallbacks::Token CurrencyCallbacks::add(Callback callback) {
  const Token token = next_token_++;
  entries_.push_back({token, std::move(callback)});
  return token;
}

void CurrencyCallbacks::remove(Token token) {
  std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

bool CurrencyCallbacks::contains(Token token) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [token](const Entry& e) { return e.token == token; });
}

void CurrencyCallbacks::operator()(int32_t coins) {
  // A copy, because a callback may change the list while we walk it.
  const std::vector<Entry> snapshot = entries_;
  for (const Entry& entry : snapshot)
    if (entry.callback && contains(entry.token)) entry.callback(coins);
}

}  // namespace decant
