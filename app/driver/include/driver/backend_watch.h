// A see-through backend client the invariant checks put between the game and its
// backend: it passes every call on unchanged and notes what the backend answered,
// so the checks know the backend's own coin balance and every grant it accepted
// without sending a request of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backend/forwarding_client.h"

namespace driver {

class BackendWatch final : public backend::ForwardingClient {
 public:
  // Installs itself as the game's backend in front of the one installed now.
  BackendWatch();
  ~BackendWatch() override;
  BackendWatch(const BackendWatch&) = delete;
  BackendWatch& operator=(const BackendWatch&) = delete;

  // Calls whose replies have not run yet.
  int outstanding() const { return *outstanding_; }
  // Frames (as counted by note_frame) since the last call was sent or answered.
  long long quiet_frames() const { return quiet_frames_; }
  void note_frame();
  // The coin balance the backend last reported, once it has.
  std::optional<int32_t> coins() const { return state_->coins; }
  // Every coin grant the game asked for, with the frame (of note_frame's count) it
  // was sent in and whether the backend accepted it.
  // A keyed grant sent again (after a lost reply or a restart) is the same grant:
  // it keeps its first frame and takes the state of its latest answer.
  struct Grant {
    long long frame = 0;
    int32_t amount = 0;
    std::string key;
    // failed: no answer came (network down, timeout), so the game may send it again;
    // refused: the backend answered no.
    enum class State { pending, accepted, failed, refused } state = State::pending;
  };
  const std::vector<Grant>& grants() const { return state_->grants; }
  long long frame() const { return frame_; }
  // Every shop item (kind, position) the backend said the player owns, by a
  // purchase's receipt or a refresh of the items.
  const std::set<std::pair<std::string, int32_t>>& items() const { return state_->items; }

  // The calls whose replies tell the checks something; the rest pass unseen.
  void get_inventory(backend::Reply<backend::Balances> done) override;
  void add_currency_once(backend::CurrencyChange change,
                         backend::Reply<backend::CurrencyReceipt> done) override;
  void subtract_currency_once(backend::CurrencyChange change,
                              backend::Reply<backend::CurrencyReceipt> done) override;
  void purchase_once(backend::PurchaseRequest request,
                     backend::Reply<backend::PurchaseReceipt> done) override;
  void get_items(backend::Reply<std::vector<backend::OwnedItem>> done) override;
  void redeem_link(std::string code, backend::Reply<backend::LoginReply> done) override;

 protected:
  backend::Client* inner() const override { return inner_; }
  void sending() override;
  std::function<void()> on_answer() override;

 private:
  struct State {
    std::optional<int32_t> coins;
    std::set<std::pair<std::string, int32_t>> items;
    std::vector<Grant> grants;
    bool activity = false;
  };
  backend::Client* inner_;
  // Shared with replies still in flight, which may run after this watch is gone.
  std::shared_ptr<int> outstanding_ = std::make_shared<int>(0);
  std::shared_ptr<State> state_ = std::make_shared<State>();
  long long quiet_frames_ = 0;
  long long frame_ = 0;
};

}  // namespace driver
