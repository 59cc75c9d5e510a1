// The device's queue of coin changes: every grant reaches the backend exactly once
// through lost replies and restarts, refusals are final, and a damaged stored
// queue is kept aside rather than dropped.
#include "shared/grant_queue.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/platform/preference_store.h"

namespace {

// Applies keyed changes like the backend does, but loses the reply of every
// third call after applying it, as a flaky network would.
class LossyBackend : public backend::Client {
 public:
  std::map<std::string, int32_t> applied;  // key -> amount, signed
  int32_t balance = 0;
  int calls = 0;
  bool down = false;
  std::vector<std::function<void()>> replies;

  void add_currency_once(backend::CurrencyChange c,
                         backend::Reply<backend::CurrencyReceipt> done) override {
    change(c, c.amount, std::move(done));
  }
  void subtract_currency_once(backend::CurrencyChange c,
                              backend::Reply<backend::CurrencyReceipt> done) override {
    if (balance < c.amount && !applied.count(c.idempotency_key)) {
      replies.push_back([done] { done(backend::Error{backend::errc::insufficient_funds, "", 0}); });
      return;
    }
    change(c, -c.amount, std::move(done));
  }
  void deliver() {
    auto now = std::move(replies);
    replies.clear();
    for (auto& r : now) r();
  }

  void login(std::string, bool, backend::Reply<backend::LoginReply>) override {}
  bool logged_in() const override { return true; }
  void get_inventory(backend::Reply<backend::Balances>) override {}
  void get_user_data(std::vector<std::string>, backend::Reply<backend::StringMap>) override {}
  void update_user_data(backend::StringMap, backend::Reply<backend::Done>) override {}
  void get_title_data(std::vector<std::string>, backend::Reply<backend::StringMap>) override {}
  void get_server_time(backend::Reply<backend::ServerTime>) override {}
  void send_event(backend::EventInput, backend::Reply<backend::Done>) override {}
  void purchase_once(backend::PurchaseRequest, backend::Reply<backend::PurchaseReceipt>) override {}
  void get_items(backend::Reply<std::vector<backend::OwnedItem>>) override {}
  void save_progress(std::string, backend::Reply<backend::ProgressRecord>) override {}
  void make_code(std::string, backend::Reply<std::string>) override {}
  void preview_link(std::string, backend::Reply<backend::LinkPreview>) override {}
  void redeem_link(std::string, backend::Reply<backend::LoginReply>) override {}
  void get_links(backend::Reply<std::vector<backend::AccountLink>>) override {}
  void unlink(std::string, backend::Reply<backend::Done>) override {}

 private:
  void change(const backend::CurrencyChange& c, int32_t signed_amount,
              backend::Reply<backend::CurrencyReceipt> done) {
    if (down) {
      replies.push_back([done] { done(backend::Error{backend::errc::unavailable, "down", 0}); });
      return;
    }
    const bool replay = applied.count(c.idempotency_key) > 0;
    if (!replay) {
      applied[c.idempotency_key] = signed_amount;
      balance += signed_amount;
    }
    const bool lost = ++calls % 3 == 0;
    const int32_t now = balance;
    replies.push_back([done, lost, replay, now, key = c.idempotency_key] {
      if (lost)
        done(backend::Error{backend::errc::unavailable, "reply lost", 0});
      else
        done(backend::CurrencyReceipt{now, replay, key});
    });
  }
};

// Runs the queue for `seconds` of its clock in steps of one second.
void run(decant::GrantQueue& queue, LossyBackend& backend, double& now, double seconds) {
  for (double end = now + seconds; now < end; now += 1) {
    queue.pump(backend, now);
    backend.deliver();
  }
}

TEST(GrantQueue, EveryGrantArrivesOnceThroughLostRepliesAndARestart) {
  engine::MemoryPreferenceStore prefs;
  LossyBackend backend;
  double now = 0;
  int acknowledged = 0;
  {
    decant::GrantQueue queue(prefs);
    queue.acknowledged.connect([&](const auto&, const auto&) { ++acknowledged; });
    for (int amount = 1; amount <= 10; ++amount) queue.add("CN", amount, false, "test");
    run(queue, backend, now, 3);
    EXPECT_FALSE(queue.empty());  // lost replies wait for their retry
  }
  // The game is killed and starts again: what was not acknowledged is still there.
  decant::GrantQueue queue(prefs);
  queue.acknowledged.connect([&](const auto&, const auto&) { ++acknowledged; });
  EXPECT_FALSE(queue.empty());
  run(queue, backend, now, 600);
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(prefs.has_key(decant::GrantQueue::kKey));
  EXPECT_EQ(backend.balance, 55);
  EXPECT_EQ(backend.applied.size(), 10u);
  EXPECT_EQ(acknowledged, 10);  // a lost reply's grant is acknowledged by its replay
}

TEST(GrantQueue, WaitsWhileTheBackendIsDownWithGrowingDelays) {
  engine::MemoryPreferenceStore prefs;
  LossyBackend backend;
  backend.down = true;
  decant::GrantQueue queue(prefs);
  queue.add("CN", 5, false, "");
  double now = 0;
  int sent_before = 0;
  for (; now < 200; now += 1) {
    queue.pump(backend, now);
    sent_before += backend.replies.size() > 0;
    backend.deliver();
  }
  // 2, 4, ..., 64, 64: about eight tries in 200 s, not two hundred.
  EXPECT_GE(sent_before, 5);
  EXPECT_LE(sent_before, 9);
  EXPECT_EQ(queue.pending("CN"), 5);
  backend.down = false;
  run(queue, backend, now, 130);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(backend.balance, 5);
}

TEST(GrantQueue, ARefusalIsFinalAndASubtractionWaitsForTheGrantBeforeIt) {
  engine::MemoryPreferenceStore prefs;
  LossyBackend backend;
  decant::GrantQueue queue(prefs);
  int refused = 0;
  queue.refused.connect([&](const auto&, const backend::Error& e) {
    EXPECT_EQ(e.code, backend::errc::insufficient_funds);
    ++refused;
  });
  queue.add("CN", 100, false, "");
  queue.add("CN", 80, true, "");   // paid by the grant before it
  queue.add("CN", 500, true, "");  // more than there is: refused for good
  double now = 0;
  run(queue, backend, now, 300);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(backend.balance, 20);
  EXPECT_EQ(refused, 1);
}

TEST(GrantQueue, AStoredQueueThatCannotBeReadIsKeptAside) {
  engine::MemoryPreferenceStore prefs;
  prefs.set_string(decant::GrantQueue::kKey, "[{\"code\":\"CN\",\"amount\":\"ten\"}]");
  decant::GrantQueue queue(prefs);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(prefs.get_string(std::string(decant::GrantQueue::kKey) + ".unreadable"),
            "[{\"code\":\"CN\",\"amount\":\"ten\"}]");
  EXPECT_FALSE(prefs.has_key(decant::GrantQueue::kKey));
}

}  // namespace
