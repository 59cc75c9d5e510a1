/*
 * Keeps currency changes in the preferences until the backend has given its final word on them, so
 * that they can be sent again after a bad connection or a restart. A new change is stored under
 * its own idempotency key first and sent later, when the queue is pumped with the current time.
 * Each reply comes back to the queue by that key and either sets the time of the next try or
 * removes the entry and reports the outcome. The list in memory is the working copy; its JSON text
 * in the store is rewritten whole on each save.
 */
#include "shared/grant_queue.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/platform/device_identity.h"

namespace decant {

namespace {

// The backend may answer these later; anything else is its final word.
bool worth_retrying(const backend::Error& e) {
  // A missing login or a stale ticket says nothing about the change itself. A new login can cure
  // both, so the entry must stay.
  return backend::is_retryable(e.code) || e.code == backend::errc::not_logged_in ||
         e.code == backend::errc::invalid_ticket;
}

// The first delay is doubled for each try after the first, up to the cap: one try waits the first
// delay, two wait twice that, three wait four times that. The loop stops at the cap, so a large
// stored count costs nothing.
double delay_after(int attempts) {
  double delay = GrantQueue::kFirstRetrySeconds;
  for (int i = 1; i < attempts && delay < GrantQueue::kLastRetrySeconds; ++i) delay *= 2;
  return std::min(delay, GrantQueue::kLastRetrySeconds);
}

}  // namespace

GrantQueue::GrantQueue(engine::PreferenceStore& prefs) : prefs_(prefs) {
  const std::string stored = prefs_.get_string(kKey, "");
  if (stored.empty()) return;
  // With exceptions turned off, broken text parses to a discarded value. That is no array, so it
  // takes the unreadable path below.
  nlohmann::json list = nlohmann::json::parse(stored, nullptr, false);
  bool readable = list.is_array();
  std::vector<Entry> loaded;
  if (readable) {
    for (const auto& item : list) {
      if (!item.is_object() || !item.value("code", nlohmann::json()).is_string() ||
          !item.value("amount", nlohmann::json()).is_number_integer() ||
          !item.value("key", nlohmann::json()).is_string()) {
        // One bad entry rejects the whole list. If the others were loaded alone, the next save()
        // would overwrite the text and the bad entry would be gone.
        readable = false;
        break;
      }
      Entry e;
      e.change.code = item["code"].get<std::string>();
      e.change.amount = item["amount"].get<int32_t>();
      e.change.idempotency_key = item["key"].get<std::string>();
      e.change.reason = item.value("reason", std::string());
      e.subtract = item.value("subtract", false);
      // The attempts survive a restart, so the delays go on growing from where they were.
      // in_flight and next_try are not stored: no reply to an earlier run can arrive in this one.
      e.attempts = item.value("attempts", 0);
      loaded.push_back(std::move(e));
    }
  }
  if (!readable) {
    // Keep the text for a person to recover; starting empty must not lose it.
    prefs_.set_string(std::string(kKey) + ".unreadable", stored);
    prefs_.delete_key(kKey);
    engine::log::error("The queue of unsent coin changes cannot be read; it is kept under " +
                       std::string(kKey) + ".unreadable");
    return;
  }
  entries_ = std::move(loaded);
  if (!entries_.empty())
    engine::log::info(std::to_string(entries_.size()) +
                      " coin changes from an earlier run wait for the backend");
}

std::string GrantQueue::add(std::string code, int32_t amount, bool subtract, std::string reason) {
  Entry e;
  e.change.code = std::move(code);
  e.change.amount = amount;
  e.change.idempotency_key = engine::make_random_device_id();  // 32 random hex characters
  e.change.reason = std::move(reason);
  e.subtract = subtract;
  entries_.push_back(e);
  save();
  // Before the change can reach the backend it must be on the disk: a crash right
  // after sending would otherwise leave a grant nobody will ever send again.
  prefs_.flush();
  // The caller can pass this key to contains() to learn whether the change still waits.
  return e.change.idempotency_key;
}

bool GrantQueue::contains(const std::string& key) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.change.idempotency_key == key; });
}

// Entries in flight count too, subtractions as negatives: +50 and -20 waiting give 30. The amount
// is widened to 64 bits before the minus sign, so the negation cannot overflow.
int64_t GrantQueue::pending(const std::string& code) const {
  int64_t sum = 0;
  for (const Entry& e : entries_)
    if (e.change.code == code) sum += e.subtract ? -int64_t(e.change.amount) : e.change.amount;
  return sum;
}

void GrantQueue::pump(backend::Client& client, double now) {
  // A reply carries no time of its own, so settle() counts the next delay from the latest pump.
  last_now_ = now;
  // Oldest first. Additions go out together; a subtraction waits until every
  // change before it in its currency is acknowledged, and everything after it
  // waits for it, so it never overtakes the grant that pays for it.
  std::vector<std::string> earlier, blocked;
  auto in = [](const std::vector<std::string>& list, const std::string& code) {
    return std::find(list.begin(), list.end(), code) != list.end();
  };
  std::vector<Entry> due;
  for (Entry& e : entries_) {
    const std::string& code = e.change.code;
    // With +5 CN, -3 CN, +2 CN and +1 LV queued in this order, the first pass sends +5 CN and +1
    // LV. The -3 CN goes once +5 has left the list, and +2 CN once -3 has.
    const bool may_go = !in(blocked, code) && !(e.subtract && in(earlier, code));
    // The currency is marked even when this entry stays behind, because one in flight or waiting
    // out its delay must still hold back the later ones.
    if (e.subtract) blocked.push_back(code);
    earlier.push_back(code);
    if (!may_go || e.in_flight || e.next_try > now) continue;
    e.in_flight = true;
    ++e.attempts;
    due.push_back(e);
  }
  // Sent from copies: a client may answer inside the call, which changes the list.
  for (const Entry& e : due) {
    // A reply may come after the queue is gone; the weak pointer then locks to nothing and the
    // reply is ignored.
    std::weak_ptr<GrantQueue*> alive = self_;
    const std::string key = e.change.idempotency_key;
    auto reply = [alive, key](backend::Result<backend::CurrencyReceipt> result) {
      if (auto self = alive.lock()) (*self)->settle(key, result, (*self)->last_now_);
    };
    if (e.subtract)
      client.subtract_currency_once(e.change, std::move(reply));
    else
      client.add_currency_once(e.change, std::move(reply));
  }
}

void GrantQueue::retry_now() {
  // Only the delays are cleared. The next pump() does the sending, in the usual order and without
  // repeating entries in flight.
  for (Entry& e : entries_) e.next_try = 0;
}

void GrantQueue::settle(const std::string& key,
                        const backend::Result<backend::CurrencyReceipt>& result, double now) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.change.idempotency_key == key; });
  // A second reply for a change already settled finds no entry and is dropped.
  if (it == entries_.end()) return;
  it->in_flight = false;
  if (!result.ok() && worth_retrying(result.error())) {
    // The backend's hint can only lengthen the wait: 5000 ms means at least 5 seconds, or more if
    // the delay has already grown beyond that.
    const double hint = result.error().retry_after_ms / 1000.0;
    it->next_try = now + std::max(delay_after(it->attempts), hint);
    if (it->attempts == 1)
      engine::log::warning("A coin change did not reach the backend (" + result.error().code +
                           "); it is kept and sent again");
    save();
    return;
  }
  // The entry is copied out, erased and saved before the outcome is reported, so acknowledged()
  // and refused() already see a queue without it.
  const Entry done = *it;
  entries_.erase(it);
  save();
  if (result.ok()) {
    acknowledged(done, result.value());
  } else {
    engine::log::error("The backend refused a change of " + std::to_string(done.change.amount) +
                       " " + done.change.code + " (" + result.error().code + ")");
    engine::log::error(result.error().message);
    refused(done, result.error());
  }
}

void GrantQueue::save() {
  if (entries_.empty()) {
    prefs_.delete_key(kKey);
    return;
  }
  nlohmann::json list = nlohmann::json::array();
  for (const Entry& e : entries_)
    list.push_back({{"code", e.change.code},
                    {"amount", e.change.amount},
                    {"key", e.change.idempotency_key},
                    {"reason", e.change.reason},
                    {"subtract", e.subtract},
                    {"attempts", e.attempts}});
  prefs_.set_string(kKey, list.dump());
}

}  // namespace decant
