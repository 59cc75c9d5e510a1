// A backend client for unit tests: records every request and answers only when
// the test says so, oldest pending request of a kind first.
#pragma once

#include <any>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "backend/client.h"

namespace services_test {

struct Request {
  std::string kind;  // "login", "inventory", "add", "subtract", "get_user_data", ...
  std::string text;  // custom id, currency code
  int32_t amount = 0;
  bool create = false;
  std::vector<std::string> keys;
  backend::StringMap set;
  std::string idempotency_key, reason;  // of a currency change

  static Request of(std::string kind, std::string text = {}, int32_t amount = 0) {
    Request r;
    r.kind = std::move(kind);
    r.text = std::move(text);
    r.amount = amount;
    return r;
  }
};

class FakeBackendClient : public backend::Client {
 public:
  std::vector<Request> requests;
  bool logged_in_flag = false;

  // --- backend::Client ---------------------------------------------------------
  void login(std::string custom_id, bool create,
             backend::Reply<backend::LoginReply> done) override {
    Request r = Request::of("login", custom_id);
    r.create = create;
    record(r, std::move(done), [this] { logged_in_flag = true; });
  }
  bool logged_in() const override { return logged_in_flag; }
  void get_inventory(backend::Reply<backend::Balances> done) override {
    record(Request::of("inventory"), std::move(done));
  }
  void add_currency_once(backend::CurrencyChange change,
                         backend::Reply<backend::CurrencyReceipt> done) override {
    record_change("add", std::move(change), std::move(done));
  }
  void subtract_currency_once(backend::CurrencyChange change,
                              backend::Reply<backend::CurrencyReceipt> done) override {
    record_change("subtract", std::move(change), std::move(done));
  }
  void get_user_data(std::vector<std::string> keys,
                     backend::Reply<backend::StringMap> done) override {
    Request r = Request::of("get_user_data");
    r.keys = keys;
    record(r, std::move(done));
  }
  void update_user_data(backend::StringMap set, backend::Reply<backend::Done> done) override {
    Request r = Request::of("update_user_data");
    r.set = set;
    record(r, std::move(done));
  }
  void get_title_data(std::vector<std::string> keys,
                      backend::Reply<backend::StringMap> done) override {
    Request r = Request::of("get_title_data");
    r.keys = keys;
    record(r, std::move(done));
  }
  void get_server_time(backend::Reply<backend::ServerTime> done) override {
    record(Request::of("time"), std::move(done));
  }
  void send_event(backend::EventInput event, backend::Reply<backend::Done> done) override {
    record(Request::of("event", event.event), std::move(done));
  }
  void purchase_once(backend::PurchaseRequest purchase,
                     backend::Reply<backend::PurchaseReceipt> done) override {
    Request r = Request::of("purchase", purchase.kind, purchase.index);
    r.idempotency_key = purchase.idempotency_key;
    record(r, std::move(done));
  }
  void get_items(backend::Reply<std::vector<backend::OwnedItem>> done) override {
    record(Request::of("items"), std::move(done));
  }
  void save_progress(std::string, backend::Reply<backend::ProgressRecord> done) override {
    record(Request::of("progress"), std::move(done));
  }
  void make_code(std::string kind, backend::Reply<std::string> done) override {
    record(Request::of("make_code", kind), std::move(done));
  }
  void preview_link(std::string code, backend::Reply<backend::LinkPreview> done) override {
    record(Request::of("preview_link", code), std::move(done));
  }
  void redeem_link(std::string code, backend::Reply<backend::LoginReply> done) override {
    record(Request::of("redeem_link", code), std::move(done));
  }
  void get_links(backend::Reply<std::vector<backend::AccountLink>> done) override {
    record(Request::of("links"), std::move(done));
  }
  void unlink(std::string custom_id, backend::Reply<backend::Done> done) override {
    record(Request::of("unlink", custom_id), std::move(done));
  }

  // --- Test side -----------------------------------------------------------------
  // Answers the oldest pending request of `kind` with `value` (of the reply's
  // type) or an error. Returns false when none is pending.
  template <class T>
  bool answer(const std::string& kind, T value) {
    return settle(kind, [&](Pending& p) { p.ok(std::any(std::move(value))); });
  }
  bool fail(const std::string& kind, backend::Error error) {
    return settle(kind, [&](Pending& p) { p.fail(std::move(error)); });
  }
  // A successful login without a country.
  bool answer_login() { return answer("login", backend::LoginReply{}); }
  int pending(const std::string& kind) const {
    int n = 0;
    for (const auto& p : pending_) n += p.kind == kind;
    return n;
  }
  int pending() const { return int(pending_.size()); }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.kind);
    return out;
  }

 private:
  struct Pending {
    std::string kind;
    std::function<void(std::any)> ok;
    std::function<void(backend::Error)> fail;
  };

  template <class T>
  void record(Request request, backend::Reply<T> done, std::function<void()> on_ok = {}) {
    requests.push_back(request);
    auto shared = std::make_shared<backend::Reply<T>>(std::move(done));
    pending_.push_back(
        {request.kind,
         [shared, on_ok](std::any value) {
           if (on_ok) on_ok();
           (*shared)(backend::Result<T>(std::any_cast<T>(std::move(value))));
         },
         [shared](backend::Error e) { (*shared)(backend::Result<T>(std::move(e))); }});
  }

  // A change is answered with its receipt, or with the bare balance (not replayed).
  void record_change(const char* kind, backend::CurrencyChange change,
                     backend::Reply<backend::CurrencyReceipt> done) {
    Request request = Request::of(kind, change.code, change.amount);
    request.idempotency_key = change.idempotency_key;
    request.reason = change.reason;
    requests.push_back(request);
    auto shared = std::make_shared<backend::Reply<backend::CurrencyReceipt>>(std::move(done));
    pending_.push_back({request.kind,
                        [shared](std::any value) {
                          backend::CurrencyReceipt receipt;
                          if (const int32_t* balance = std::any_cast<int32_t>(&value))
                            receipt.balance = *balance;
                          else
                            receipt = std::any_cast<backend::CurrencyReceipt>(std::move(value));
                          (*shared)(backend::Result<backend::CurrencyReceipt>(std::move(receipt)));
                        },
                        [shared](backend::Error e) {
                          (*shared)(backend::Result<backend::CurrencyReceipt>(std::move(e)));
                        }});
  }

  template <class Settle>
  bool settle(const std::string& kind, Settle settle_one) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->kind != kind) continue;
      Pending p = std::move(*it);
      pending_.erase(it);
      settle_one(p);
      return true;
    }
    return false;
  }

  std::deque<Pending> pending_;
};

}  // namespace services_test
