/*
 * Stands between the game and its backend client, forwarding calls while it notes coin balances,
 * coin grants and owned items from the replies. Construction installs the object as the game's
 * backend, and destruction puts the wrapped one back. The reply handlers capture copies of state_
 * rather than the object itself, record what they learn and then hand the result on to the game's
 * own callback. Sending and answering also raise an activity flag, which note_frame turns into a
 * count of quiet frames.
 */
#include "driver/backend_watch.h"

#include <algorithm>

#include "shared/backend_client_factory.h"

namespace driver {
namespace {
constexpr const char* kCoins = "CN";
}

// inner_ has to be read in the initialiser, before the body replaces the game's backend with this
// object; afterwards game_backend() would return the watch itself.
BackendWatch::BackendWatch() : inner_(decant::game_backend()) {
  decant::set_game_backend(this);
}

// If something else has been installed since, it stays in place; only a watch that is still the
// current backend steps back.
BackendWatch::~BackendWatch() {
  if (decant::game_backend() == this) decant::set_game_backend(inner_);
}

void BackendWatch::note_frame() {
  ++frame_;
  // The flag catches what the counter cannot: a request sent and answered between two calls leaves
  // the counter at 0 but still restarts the quiet count.
  if (state_->activity || *outstanding_ > 0) {
    state_->activity = false;
    quiet_frames_ = 0;
  } else {
    ++quiet_frames_;
  }
}

void BackendWatch::sending() {
  ++*outstanding_;
  state_->activity = true;
}

// Captures the counter and the state, not this, so running the answer does not touch the watch
// object.
std::function<void()> BackendWatch::on_answer() {
  return [outstanding = outstanding_, state = state_] {
    --*outstanding;
    state->activity = true;
  };
}

void BackendWatch::get_inventory(backend::Reply<backend::Balances> done) {
  auto state = state_;
  ForwardingClient::get_inventory(backend::Reply<backend::Balances>(
      [state, done = std::move(done)](backend::Result<backend::Balances> r) {
        // A failed reply, or one without the coin currency, leaves the last known balance as it
        // was.
        if (r.ok())
          if (auto it = r.value().find(kCoins); it != r.value().end()) state->coins = it->second;
        if (done) done(std::move(r));
      }));
}

void BackendWatch::add_currency_once(backend::CurrencyChange change,
                                     backend::Reply<backend::CurrencyReceipt> done) {
  auto state = state_;
  // Worked out here because the change is moved into the forwarded call below.
  const bool coins = change.code == kCoins;
  // The reply finds its grant by index, which stays right when more grants are appended before the
  // answer comes.
  std::size_t index = state->grants.size();
  if (coins) {
    // A retry with the same key shares the first attempt's entry: sent, failed, then sent again
    // and accepted gives one grant, not two. Changes without a key never match, so each gets its
    // own entry.
    const auto same = std::find_if(state->grants.begin(), state->grants.end(), [&](const Grant& g) {
      return !change.idempotency_key.empty() && g.key == change.idempotency_key;
    });
    if (same == state->grants.end())
      state->grants.push_back(
          {frame_, change.amount, change.idempotency_key, Grant::State::pending});
    else
      index = static_cast<std::size_t>(same - state->grants.begin());
    // A repeated key goes back to pending, while its frame and amount stay those of the first
    // attempt.
    state->grants[index].state = Grant::State::pending;
  }
  ForwardingClient::add_currency_once(
      std::move(change),
      backend::Reply<backend::CurrencyReceipt>([state, coins, index, done = std::move(done)](
                                            backend::Result<backend::CurrencyReceipt> r) {
        if (coins) {
          Grant& grant = state->grants[index];
          if (r.ok()) {
            grant.state = Grant::State::accepted;
            state->coins = r.value().balance;
          } else {
            // An error worth retrying marks the grant failed; any other marks it refused.
            grant.state = backend::is_retryable(r.error().code) ? Grant::State::failed
                                                                : Grant::State::refused;
          }
        }
        if (done) done(std::move(r));
      }));
}

void BackendWatch::subtract_currency_once(backend::CurrencyChange change,
                                          backend::Reply<backend::CurrencyReceipt> done) {
  auto state = state_;
  const bool coins = change.code == kCoins;
  ForwardingClient::subtract_currency_once(
      std::move(change),
      backend::Reply<backend::CurrencyReceipt>(
          [state, coins, done = std::move(done)](backend::Result<backend::CurrencyReceipt> r) {
            if (r.ok() && coins) state->coins = r.value().balance;
            if (done) done(std::move(r));
          }));
}

void BackendWatch::purchase_once(backend::PurchaseRequest request,
                                 backend::Reply<backend::PurchaseReceipt> done) {
  auto state = state_;
  ForwardingClient::purchase_once(
      std::move(request),
      backend::Reply<backend::PurchaseReceipt>(
          [state, done = std::move(done)](backend::Result<backend::PurchaseReceipt> r) {
            if (r.ok()) {
              state->coins = r.value().balance;
              state->items.emplace(r.value().item.kind, r.value().item.index);
            }
            if (done) done(std::move(r));
          }));
}

void BackendWatch::get_items(backend::Reply<std::vector<backend::OwnedItem>> done) {
  auto state = state_;
  ForwardingClient::get_items(backend::Reply<std::vector<backend::OwnedItem>>(
      [state, done = std::move(done)](backend::Result<std::vector<backend::OwnedItem>> r) {
        // Items are only added here; one absent from a later list stays noted until redeem_link
        // clears the set.
        if (r.ok())
          for (const backend::OwnedItem& item : r.value())
            state->items.emplace(item.kind, item.index);
        if (done) done(std::move(r));
      }));
}

void BackendWatch::redeem_link(std::string code, backend::Reply<backend::LoginReply> done) {
  auto state = state_;
  ForwardingClient::redeem_link(
      std::move(code), backend::Reply<backend::LoginReply>(
                           [state, done = std::move(done)](backend::Result<backend::LoginReply> r) {
                             // The device is in another account now: what the one it left
                             // owns and holds is no longer the device's to show.
                             if (r.ok()) {
                               state->items.clear();
                               // Unknown rather than zero, until a later reply brings a balance.
                               state->coins.reset();
                             }
                             if (done) done(std::move(r));
                           }));
}

}  // namespace driver
