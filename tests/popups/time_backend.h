// A backend client for the pop-up tests: answers time requests after a set delay
// of game time (or fails them), records coin grants, and refuses the rest.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backend/client.h"

namespace popups_test {

// No reply is given inside the call that asks for it. Requests, refused ones included, wait in one
// queue until deliver_due() runs, so callers meet the same asynchronous order as with a real
// backend.
class TimeBackend : public backend::Client {
 public:
  bool logged_in_flag = true;
  double reply_delay = 0;  // game seconds between a time request and its reply
  bool fail_next = false;  // the next time request is answered with an error
  int time_requests = 0;
  std::vector<int32_t> coins_added;

  // Settles the requests due at game time `now`; the fixture calls it between frames.
  void deliver_due(double now) {
    // Due requests are moved out before any is settled, because a reply may send a new request and
    // push_back could invalidate the iterators. Such a request waits for the next call, even if
    // already due.
    std::vector<Pending> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
      // The small margin absorbs rounding in game time summed from steps, so a reply due at 8.5 is
      // not put off a frame.
      if (it->due <= now + 1e-9) {
        due.push_back(std::move(*it));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& p : due) p.settle();
  }
  void set_clock(std::function<double()> game_time) { game_time_ = std::move(game_time); }

  void login(std::string, bool, backend::Reply<backend::LoginReply> done) override { refuse(done); }
  bool logged_in() const override { return logged_in_flag; }
  void get_inventory(backend::Reply<backend::Balances> done) override { refuse(done); }
  void add_currency_once(backend::CurrencyChange change,
                         backend::Reply<backend::CurrencyReceipt> done) override {
    // The grant is recorded although the reply is an error: tests check what was asked for, not a
    // balance.
    if (change.code == "CN") coins_added.push_back(change.amount);
    refuse(done);
  }
  void subtract_currency_once(backend::CurrencyChange,
                              backend::Reply<backend::CurrencyReceipt> done) override {
    refuse(done);
  }
  void get_user_data(std::vector<std::string>, backend::Reply<backend::StringMap> done) override {
    refuse(done);
  }
  void update_user_data(backend::StringMap, backend::Reply<backend::Done> done) override {
    refuse(done);
  }
  void get_title_data(std::vector<std::string>, backend::Reply<backend::StringMap> done) override {
    refuse(done);
  }
  void get_server_time(backend::Reply<backend::ServerTime> done) override {
    ++time_requests;
    // Read and cleared when the request is made, so exactly one request fails, whatever its delay.
    const bool fail = std::exchange(fail_next, false);
    // The due time is fixed here; a later change of reply_delay leaves queued requests alone. Each
    // success carries the same server time, so a clock test cannot rely on it advancing.
    pending_.push_back({game_time_() + reply_delay, [done, fail] {
                          if (fail)
                            done(backend::Error{"unavailable", "backend unreachable"});
                          else
                            done(backend::ServerTime{1735722000000, "2025-01-01T09:00:00.000Z"});
                        }});
  }
  void send_event(backend::EventInput, backend::Reply<backend::Done> done) override {
    refuse(done);
  }
  void purchase_once(backend::PurchaseRequest,
                     backend::Reply<backend::PurchaseReceipt> done) override {
    refuse(done);
  }
  void get_items(backend::Reply<std::vector<backend::OwnedItem>> done) override { refuse(done); }
  void save_progress(std::string, backend::Reply<backend::ProgressRecord> done) override {
    refuse(done);
  }
  void make_code(std::string, backend::Reply<std::string> done) override { refuse(done); }
  void preview_link(std::string, backend::Reply<backend::LinkPreview> done) override {
    refuse(done);
  }
  void redeem_link(std::string, backend::Reply<backend::LoginReply> done) override {
    refuse(done);
  }
  void get_links(backend::Reply<std::vector<backend::AccountLink>> done) override {
    refuse(done);
  }
  void unlink(std::string, backend::Reply<backend::Done> done) override { refuse(done); }

 private:
  struct Pending {
    double due;
    // Hides the reply's type, so that requests of every kind share one queue.
    std::function<void()> settle;
  };
  template <class T>
  void refuse(const backend::Reply<T>& done) {
    // Due at once, without reply_delay. `done` is captured by copy, since the caller's reference
    // may be gone when the reply runs.
    pending_.push_back({game_time_(), [done] {
                          done(backend::Error{"refused", "not in this test"});
                        }});
  }
  // Until set_clock() is called time stands at 0, so a request is due at its bare delay.
  std::function<double()> game_time_ = [] { return 0.0; };
  std::vector<Pending> pending_;
};

}  // namespace popups_test
