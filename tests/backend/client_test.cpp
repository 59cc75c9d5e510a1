// The game's asynchronous clients: replies only through the poster, never
// inside the call, and the same behaviour embedded and over HTTP.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "backend/client.h"
#include "backend/player_details.h"
#include "support.h"

namespace {

using namespace backend;
using backend_test::TempDir;
using backend_test::TestServer;

// Stands in for the game's main-thread queue.
class FakeMainThread {
 public:
  // The returned function keeps a bare pointer to this object, so the queue must outlive every
  // client given it. The tests declare the queue before the client, which means the client is
  // destroyed first. Posting only stores the task, so the posting thread never runs a reply
  // itself.
  Poster poster() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      posted_.notify_all();
    };
  }
  // Runs posted replies until `count` have run in all.
  void drain_until(int count) {
    // The count covers the object's whole life, not this call: after drain_until(2), a later
    // drain_until(13) runs eleven more tasks.
    while (ran_ < count) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so a reply posted before this wait is not
        // missed. On a timeout the assertion leaves drain_until alone; the calling test carries on
        // with the failure recorded.
        ASSERT_TRUE(posted_.wait_for(lock, std::chrono::seconds(20), [&] {
          return !tasks_.empty();
        })) << "no reply arrived";
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // The lock is released before the task runs. A reply that makes another client call could
      // post again at once, and holding the mutex here would deadlock with that.
      task();
      ++ran_;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  // Touched only by drain_until and outside the lock, so a single thread must do all the draining.
  int ran_ = 0;
};

// The game's login sequence and the calls around it, on either client.
void play_a_session(Client& client, FakeMainThread& main, bool expect_title_data) {
  bool replied = false;
  Result<Balances> early = Error{};
  client.get_inventory([&](Result<Balances> r) {
    replied = true;
    early = std::move(r);
  });
  // Replies run only inside drain_until, so this holds however quickly the client posts. A client
  // that ran the callback directly would fail here.
  EXPECT_FALSE(replied) << "a reply ran inside its call";
  main.drain_until(1);
  EXPECT_TRUE(replied);
  EXPECT_EQ(early.error().code, errc::not_logged_in);

  std::optional<LoginReply> login;
  client.login("phone-1", true, [&](Result<LoginReply> r) {
    // An assertion inside a callback returns from the callback only. The optional then stays
    // empty, and the check after the drain stops the session.
    ASSERT_TRUE(r.ok()) << r.error().message;
    login = r.value();
  });
  EXPECT_FALSE(login.has_value());
  main.drain_until(2);
  ASSERT_TRUE(login.has_value());
  EXPECT_TRUE(login->created);
  EXPECT_TRUE(client.logged_in());

  Balances balances;
  int32_t after_add = 0, after_subtract = 0;
  Error refused;
  StringMap user_data, title_data;
  ServerTime time;
  bool event_stored = false;
  // These calls are issued without waiting for each other, and the expected values need them
  // applied in the order written: CN goes 0, 200, 150, then a refused 500, then 175.
  client.get_inventory([&](Result<Balances> r) { balances = r.value(); });
  // Each use makes a new key, so equal amounts would still count as separate changes. The repeated
  // grant further down reuses one object for the opposite effect.
  auto change = [](int32_t amount) {
    return CurrencyChange{"CN", amount, new_idempotency_key(), "test"};
  };
  client.add_currency_once(change(200),
                           [&](Result<CurrencyReceipt> r) { after_add = r.value().balance; });
  client.subtract_currency_once(
      change(50), [&](Result<CurrencyReceipt> r) { after_subtract = r.value().balance; });
  client.subtract_currency_once(change(500),
                                [&](Result<CurrencyReceipt> r) { refused = r.error(); });
  client.update_user_data({{player_details_key, to_json(PlayerDetails{})}},
                          [](Result<Done> r) { EXPECT_TRUE(r.ok()); });
  client.get_user_data({}, [&](Result<StringMap> r) { user_data = r.value(); });
  client.get_title_data({}, [&](Result<StringMap> r) { title_data = r.value(); });
  client.get_server_time([&](Result<ServerTime> r) { time = r.value(); });
  client.send_event({"attribution", "first_login", "", "{}"},
                    [&](Result<Done> r) { event_stored = r.ok(); });
  // A grant sent twice with its key, as a retry queue would after a lost reply.
  const CurrencyChange grant{"CN", 25, new_idempotency_key(), "daily_reward"};
  CurrencyReceipt first, again;
  client.add_currency_once(grant, [&](Result<CurrencyReceipt> r) { first = r.value(); });
  client.add_currency_once(grant, [&](Result<CurrencyReceipt> r) { again = r.value(); });
  // Two replies ran before this batch and the batch makes eleven calls, hence 13. The callbacks
  // write to locals by reference, so all of them must have run before this function returns.
  main.drain_until(13);

  // This inventory was requested before the first add, so it shows the starting balances and not
  // the later ones.
  EXPECT_EQ(balances, (Balances{{"CN", 0}, {"LV", 1}}));
  EXPECT_EQ(after_add, 200);
  EXPECT_EQ(after_subtract, 150);
  EXPECT_EQ(refused.code, errc::insufficient_funds);
  EXPECT_EQ(first.balance, 175);
  EXPECT_FALSE(first.replayed);
  EXPECT_EQ(first.request_id, grant.idempotency_key);
  // A second application would give 200. The replay returns the first receipt's balance, 175, and
  // marks it as replayed.
  EXPECT_EQ(again.balance, 175);
  EXPECT_TRUE(again.replayed);
  EXPECT_EQ(parse_player_details(user_data.at(player_details_key)).value(), PlayerDetails{});
  // With false expected, one missing key is enough to pass; with true, all three must be present.
  EXPECT_EQ(title_data.contains("Tiers") && title_data.contains("TierBlockers") &&
                title_data.contains("TierAchievements"),
            expect_title_data);
  EXPECT_GT(time.unix_ms, 0);
  EXPECT_EQ(time.text.size(), 24u);
  EXPECT_TRUE(event_stored);
}

EmbeddedOptions embedded_options(const std::string& dir) {
  return EmbeddedOptions{dir, std::string(DECANT_DATA_DIR) + "/title", {}};
}

TEST(EmbeddedClient, RepliesLaterAndLoadsDefaultTitleData) {
  TempDir dir;
  FakeMainThread main;
  auto client = make_embedded_client(embedded_options(dir.path()), main.poster());
  play_a_session(*client, main, true);
}

TEST(EmbeddedClient, KeepsThePlayerAcrossRestarts) {
  TempDir dir;
  {
    // The scope destroys the first client and its queue before a second client opens the same
    // directory, so what the second one reads must come from storage.
    FakeMainThread main;
    auto client = make_embedded_client(embedded_options(dir.path()), main.poster());
    client->login("phone-1", true, [](Result<LoginReply>) {});
    client->add_currency_once({"CN", 77, new_idempotency_key(), "test"},
                              [](Result<CurrencyReceipt>) {});
    main.drain_until(2);
  }
  FakeMainThread main;
  auto client = make_embedded_client(embedded_options(dir.path()), main.poster());
  // Starts as true so that the check for false also proves the login reply ran. The login passes
  // false for creation, so the player has to exist already.
  bool created = true;
  Balances balances;
  client->login("phone-1", false, [&](Result<LoginReply> r) { created = r.value().created; });
  client->get_inventory([&](Result<Balances> r) { balances = r.value(); });
  main.drain_until(2);
  EXPECT_FALSE(created);
  EXPECT_EQ(balances.at("CN"), 77);
}

TEST(EmbeddedClient, ReportsAnUnusableDataDirectoryAsAnError) {
  TempDir dir;
  // A regular file stands where the path needs a directory, so nothing can be created beneath it.
  // The client is still constructed, and the failure arrives as the reply to login.
  const std::string blocked = dir.path() + "/file";
  std::ofstream(blocked) << "not a directory";
  FakeMainThread main;
  auto client = make_embedded_client(EmbeddedOptions{blocked + "/sub", "", {}}, main.poster());
  Error error;
  client->login("phone-1", true, [&](Result<LoginReply> r) { error = r.error(); });
  main.drain_until(1);
  EXPECT_EQ(error.code, errc::storage_error);
  EXPECT_FALSE(client->logged_in());
}

TEST(HttpClient, BehavesLikeTheEmbeddedOne) {
  TempDir dir;
  TestServer server("sqlite:" + dir.path() + "/db.sqlite");
  FakeMainThread main;
  auto client = make_http_client(HttpOptions{server.base_url()}, main.poster());
  // The shared session runs unchanged here; only the title data differs, since this server is
  // started without the default set.
  play_a_session(*client, main, false);
}

TEST(HttpClient, AnUnreachableServerIsAnErrorValue) {
  FakeMainThread main;
  // The short timeout keeps the failure well inside the 20 seconds drain_until waits for a reply.
  auto client = make_http_client(HttpOptions{"http://127.0.0.1:1", std::chrono::milliseconds(500)},
                                 main.poster());
  Error error;
  client->login("phone-1", true, [&](Result<LoginReply> r) { error = r.error(); });
  main.drain_until(1);
  EXPECT_EQ(error.code, errc::unavailable);
}

}  // namespace
