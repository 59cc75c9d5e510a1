// Coin and level changes the backend has not acknowledged yet, kept on the device
// until it has. A change is stored (and the store flushed) before it is first sent,
// and it carries one idempotency key for its whole life, so it can be sent again
// after a lost reply, a dead network or a restart and still counts once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backend/client.h"
#include "engine/platform/preference_store.h"
#include "engine/signal.h"

namespace decant {

class GrantQueue {
 public:
  // The preference key the queue lives under.
  static constexpr const char* kKey = "pendingGrants";
  // Resend delays grow from the first to the last, then stay there.
  static constexpr double kFirstRetrySeconds = 2;
  static constexpr double kLastRetrySeconds = 64;

  struct Entry {
    backend::CurrencyChange change;
    bool subtract = false;
    int attempts = 0;
    double next_try = 0;     // seconds on the caller's clock; 0: at once
    bool in_flight = false;  // not stored: a restart sends it again
  };

  // Loads what an earlier run left. A stored queue that cannot be read is kept
  // aside under "<key>.unreadable" and logged, never dropped silently.
  explicit GrantQueue(engine::PreferenceStore& prefs);

  // Stores the change and returns its key; it is sent by the next pump().
  std::string add(std::string code, int32_t amount, bool subtract, std::string reason);

  // Sends every entry that is due and not already on its way.
  void pump(backend::Client& client, double now);
  // Makes every waiting entry due at once: the backend answers again (a new login).
  void retry_now();

  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  bool contains(const std::string& key) const;
  // Sum of the amounts still waiting for `code` (subtractions count negative).
  int64_t pending(const std::string& code) const;

  // The backend applied the change (now or, for a replay, earlier).
  engine::Signal<const Entry&, const backend::CurrencyReceipt&> acknowledged;
  // The backend refused the change for good (too large, not enough coins, ...).
  engine::Signal<const Entry&, const backend::Error&> refused;

 private:
  void save();
  void settle(const std::string& key, const backend::Result<backend::CurrencyReceipt>& result,
              double now);

  engine::PreferenceStore& prefs_;
  std::vector<Entry> entries_;
  // Replies may come after the queue is gone (the component holding it left).
  std::shared_ptr<GrantQueue*> self_ = std::make_shared<GrantQueue*>(this);
  double last_now_ = 0;
};

}  // namespace decant
