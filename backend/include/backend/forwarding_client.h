// The base of every client that sits in front of another one (a counter of calls
// in flight, a watch that notes what the backend answered): it hands each call
// on unchanged, so a call added to Client is forwarded here once and no
// decorator can drop it or its idempotency key. A decorator says where its inner
// client is and, if it wants them, hears each call leave and each reply come back;
// it overrides a call only to look at its request or its reply.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "backend/client.h"

namespace backend {

class ForwardingClient : public Client {
 public:
  void login(std::string custom_id, bool create, Reply<LoginReply> done) override {
    inner()->login(std::move(custom_id), create, pass(std::move(done)));
  }
  bool logged_in() const override { return inner() && inner()->logged_in(); }
  void get_inventory(Reply<Balances> done) override {
    inner()->get_inventory(pass(std::move(done)));
  }
  void add_currency_once(CurrencyChange change, Reply<CurrencyReceipt> done) override {
    inner()->add_currency_once(std::move(change), pass(std::move(done)));
  }
  void subtract_currency_once(CurrencyChange change, Reply<CurrencyReceipt> done) override {
    inner()->subtract_currency_once(std::move(change), pass(std::move(done)));
  }
  void get_user_data(std::vector<std::string> keys, Reply<StringMap> done) override {
    inner()->get_user_data(std::move(keys), pass(std::move(done)));
  }
  void update_user_data(StringMap set, Reply<Done> done) override {
    inner()->update_user_data(std::move(set), pass(std::move(done)));
  }
  void get_title_data(std::vector<std::string> keys, Reply<StringMap> done) override {
    inner()->get_title_data(std::move(keys), pass(std::move(done)));
  }
  void get_server_time(Reply<ServerTime> done) override {
    inner()->get_server_time(pass(std::move(done)));
  }
  void send_event(EventInput event, Reply<Done> done) override {
    inner()->send_event(std::move(event), pass(std::move(done)));
  }
  void purchase_once(PurchaseRequest request, Reply<PurchaseReceipt> done) override {
    inner()->purchase_once(std::move(request), pass(std::move(done)));
  }
  void get_items(Reply<std::vector<OwnedItem>> done) override {
    inner()->get_items(pass(std::move(done)));
  }
  void save_progress(std::string record, Reply<ProgressRecord> done) override {
    inner()->save_progress(std::move(record), pass(std::move(done)));
  }
  void make_code(std::string kind, Reply<std::string> done) override {
    inner()->make_code(std::move(kind), pass(std::move(done)));
  }
  void preview_link(std::string code, Reply<LinkPreview> done) override {
    inner()->preview_link(std::move(code), pass(std::move(done)));
  }
  void redeem_link(std::string code, Reply<LoginReply> done) override {
    inner()->redeem_link(std::move(code), pass(std::move(done)));
  }
  void get_links(Reply<std::vector<AccountLink>> done) override {
    inner()->get_links(pass(std::move(done)));
  }
  void unlink(std::string custom_id, Reply<Done> done) override {
    inner()->unlink(std::move(custom_id), pass(std::move(done)));
  }

 protected:
  // The client the calls go to.
  virtual Client* inner() const = 0;
  // Before each call is handed on, so its reply can never come first.
  virtual void sending() {}
  // What runs as each reply arrives, before the caller's own handler. A reply
  // may arrive after this client is gone, so it must not hold `this`.
  virtual std::function<void()> on_answer() { return {}; }

 private:
  template <class T>
  Reply<T> pass(Reply<T> done) {
    sending();
    std::function<void()> answered = on_answer();
    if (!answered) return done;
    return [answered = std::move(answered), done = std::move(done)](Result<T> result) {
      answered();
      if (done) done(std::move(result));
    };
  }
};

}  // namespace backend
