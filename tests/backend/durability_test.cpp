// Grants against a server killed again and again, and a PostgreSQL that
// restarts or stops taking writes: every acknowledged grant is kept exactly
// once, and `decant-backend check` agrees with the balances afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "backend/client.h"
#include "backend/http_player_api.h"
#include "ledger_check.h"
#include "support.h"

#ifndef DECANT_BACKEND_PROGRAM
#error "the tests need the decant-backend program's path"
#endif

namespace {

using namespace backend_test;

// decant-backend as its own process, so it can be killed like a crashed server.
class ServerProcess {
 public:
  explicit ServerProcess(std::string db_url)
      : db_url_(std::move(db_url)), port_(free_loopback_port()) {}
  ~ServerProcess() { kill_now(); }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void start() {
    const std::string listen = "127.0.0.1:" + std::to_string(port_);
    pid_ = fork();
    if (pid_ == 0) {
      // The point is durability, so no rate limit slows the clients down.
      execl(DECANT_BACKEND_PROGRAM, DECANT_BACKEND_PROGRAM, "--db", db_url_.c_str(), "--listen",
            listen.c_str(), "--rate", "currency-player=0/0", "--rate", "currency-address=0/0",
            "--rate", "login-player=0/0", "--rate", "login-address=0/0", "--rate",
            "create-address=0/0", static_cast<char*>(nullptr));
      _exit(127);
    }
    httplib::Client probe(url());
    probe.set_connection_timeout(std::chrono::milliseconds(200));
    for (int i = 0; i < 200; ++i) {
      auto health = probe.Get("/v1/health");
      if (health && health->status == 200) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "decant-backend did not start on " << url();
  }

  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string db_url_;
  int port_;
  pid_t pid_ = -1;
};

void grants_survive_kills(const std::string& db_url) {
  ServerProcess server(db_url);
  server.start();
  constexpr int players = 4;
  std::atomic<bool> stopping{false};
  struct Tally {
    int64_t acknowledged = 0;
    std::vector<std::string> keys;
    int retries = 0;
  };
  std::vector<Tally> tallies(players);
  std::vector<std::thread> clients;
  for (int p = 0; p < players; ++p) {
    clients.emplace_back([&, p] {
      auto api = backend::make_http_player_api(server.url(), std::chrono::seconds(2));
      const std::string id = "survivor-" + std::to_string(p);
      std::string ticket;
      while (ticket.empty()) {
        auto login = api->login(id, true);
        if (login)
          ticket = login.value().ticket;
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      Tally& tally = tallies[size_t(p)];
      for (int grant = 0; !stopping; ++grant) {
        // Small grants: a fast server must not reach the hourly gain limit
        // inside the test, which would refuse every grant from then on.
        const backend::CurrencyRequest request{"CN", 1 + grant % 5, backend::new_idempotency_key(),
                                               "survival"};
        for (;;) {  // until acknowledged, through every kill
          auto receipt = api->add_currency(ticket, request);
          if (receipt) break;
          ASSERT_TRUE(backend::is_retryable(receipt.error().code)) << receipt.error().message;
          ASSERT_NE(receipt.error().code, backend::errc::gain_limit_reached);
          ++tally.retries;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        tally.acknowledged += request.amount;
        tally.keys.push_back(request.idempotency_key);
      }
    });
  }
  std::mt19937 random(7);
  for (int kill = 0; kill < 8; ++kill) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 250));
    server.kill_now();
    server.start();
  }
  stopping = true;
  for (auto& client : clients) client.join();
  server.kill_now();

  auto storage = backend::open_storage(db_url);
  ASSERT_TRUE(storage.ok()) << storage.error().message;
  backend::Service service(std::move(storage.value()));
  int retries = 0;
  for (int p = 0; p < players; ++p) {
    const std::string id = "survivor-" + std::to_string(p);
    const Tally& tally = tallies[size_t(p)];
    retries += tally.retries;
    EXPECT_EQ(service.player(id).value().balances.at("CN"), tally.acknowledged) << id;
    std::vector<std::string> recorded;
    auto history = service.history(id, 1'000'000);
    ASSERT_TRUE(history.ok()) << history.error().message;
    for (const backend::LedgerEntry& entry : history.value())
      if (entry.code == "CN") recorded.push_back(entry.request_id);
    EXPECT_EQ(recorded, tally.keys) << id << ": every grant once, in order";
  }
  std::printf("8 kills: %zu grants acknowledged, %d sends retried\n",
              tallies[0].keys.size() + tallies[1].keys.size() + tallies[2].keys.size() +
                  tallies[3].keys.size(),
              retries);
  EXPECT_GT(retries, 0) << "no kill met a grant in flight";
  expect_ledger_check_passes(db_url);
}

TEST(Durability, KeyedGrantsSurviveKilledServersExactlyOnceOnSqlite) {
  TempDir dir;
  grants_survive_kills("sqlite:" + dir.path() + "/db.sqlite");
}

TEST(Durability, KeyedGrantsSurviveKilledServersExactlyOnceOnPostgres) {
  PgCluster pg;
  if (!pg.available()) GTEST_SKIP() << pg.skip_reason();
  grants_survive_kills(pg.url());
}

TEST(Durability, APostgresRestartFailsNoRequest) {
  PgCluster pg;
  if (!pg.available()) GTEST_SKIP() << pg.skip_reason();
  backend::ServiceConfig config;
  config.rates = backend::RateLimits::none();
  TestServer server(pg.url(), config);
  const std::string t = server.login("patient");
  // Every pooled connection has been used, so every one is cut by the restart.
  std::vector<std::thread> warm;
  for (int c = 0; c < 16; ++c)
    warm.emplace_back([&] { server.request("GET", "/v1/inventory", t); });
  for (auto& thread : warm) thread.join();
  for (int restart = 0; restart < 2; ++restart) {
    ASSERT_TRUE(pg.restart());
    std::atomic<int> failed{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 8; ++c) {
      callers.emplace_back([&] {
        for (int i = 0; i < 5; ++i) {
          Reply added =
              server.request("POST", "/v1/currency/add", t, R"({"code":"CN","amount":1})");
          Reply read = server.request("GET", "/v1/inventory", t);
          if (added.status != 200 || read.status != 200) ++failed;
        }
      });
    }
    for (auto& thread : callers) thread.join();
    EXPECT_EQ(failed, 0) << "after restart " << restart + 1;
  }
  EXPECT_EQ(server.request("GET", "/v1/inventory", t).body["currencies"]["CN"], 80);
  expect_ledger_check_passes(pg.url());
}

TEST(Durability, ReadinessSaysWhetherTheDatabaseTakesWrites) {
  PgCluster pg;
  if (!pg.available()) GTEST_SKIP() << pg.skip_reason();
  TestServer server(pg.url());
  auto ready_is = [&](int status) {
    for (int i = 0; i < 100; ++i) {  // the answer is kept a second, and a reload takes a moment
      if (server.request("GET", "/v1/ready").status == status) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  EXPECT_TRUE(ready_is(200));
  ASSERT_TRUE(pg.sql("ALTER SYSTEM SET default_transaction_read_only = on"));
  ASSERT_TRUE(pg.sql("SELECT pg_reload_conf()"));
  EXPECT_TRUE(ready_is(503)) << "ready while the database refuses writes";
  Reply not_ready = server.request("GET", "/v1/ready");
  EXPECT_EQ(not_ready.body["error"]["code"], "unavailable");
  EXPECT_EQ(server.request("GET", "/v1/health").status, 200);  // alive, just not ready
  ASSERT_TRUE(pg.sql("ALTER SYSTEM RESET default_transaction_read_only"));
  ASSERT_TRUE(pg.sql("SELECT pg_reload_conf()"));
  EXPECT_TRUE(ready_is(200));
}

// "127.0.0.1:PORT" of a cluster's address.
std::string host_of(const PgCluster& pg) {
  const std::string& url = pg.url();
  const size_t at = url.find('@') + 1;
  return url.substr(at, url.find('/', at) - at);
}

bool takes_writes(const PgCluster& pg, bool writes) {
  return pg.sql(std::string("ALTER SYSTEM SET default_transaction_read_only = ") +
                (writes ? "off" : "on")) &&
         pg.sql("SELECT pg_reload_conf()");
}

std::string ledger_keys(const PgCluster& pg) {
  return pg.run_tool(
      "psql", "-X -tA -c 'SELECT request_id FROM ledger WHERE request_id IS NOT NULL ORDER BY id'");
}

// Two servers behind one multi-host address, as after a failover: the one the
// pool is connected to starts refusing writes (a primary turned standby), and
// the very call that met the refusal reaches the other through the address and
// succeeds there. A refused change took no effect, so running it again cannot
// apply it twice; with no server taking writes the call fails, retryably.
TEST(Durability, ThePoolFollowsThePrimaryThroughAMultiHostAddress) {
  PgCluster first, second;
  if (!first.available()) GTEST_SKIP() << first.skip_reason();
  if (!second.available()) GTEST_SKIP() << second.skip_reason();
  // The same schema and player on both, as replication would have made them.
  const backend::Balances start{{"CN", 0}};
  for (const PgCluster* pg : {&first, &second}) {
    auto alone = backend::open_storage(pg->url());
    ASSERT_TRUE(alone) << alone.error().message;
    ASSERT_TRUE(alone.value()->create_player("moving", 1, start));
  }
  auto both = backend::open_postgres_storage("postgresql://decant@" + host_of(first) + "," +
                                                 host_of(second) +
                                                 "/postgres?target_session_attrs=read-write",
                                             1);
  ASSERT_TRUE(both) << both.error().message;
  backend::Storage& storage = *both.value();
  auto player = storage.find_player("moving");
  ASSERT_TRUE(player && player.value());
  auto grant = [&](const std::string& key) {
    backend::BalanceChange change;
    change.player_id = player.value()->id;
    change.code = "CN";
    change.delta = 5;
    change.now_ms = 2;
    change.request_id = key;
    return storage.change_balance(change);
  };
  ASSERT_TRUE(grant("on-first"));
  ASSERT_TRUE(takes_writes(first, false));
  // A reload reaches each session at its next statement; give it a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto moved = grant("after-the-switch");
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved.value().balance, 5) << "applied where nothing was granted before";
  ASSERT_TRUE(storage.set_title_data("Where", "second", 3)) << "a transaction follows too";
  EXPECT_EQ(ledger_keys(first), "on-first\n");
  EXPECT_EQ(ledger_keys(second), "after-the-switch\n");

  ASSERT_TRUE(takes_writes(second, false));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto nowhere = grant("nowhere");
  ASSERT_FALSE(nowhere);
  EXPECT_TRUE(backend::is_retryable(nowhere.error().code)) << nowhere.error().code;
  EXPECT_NE(nowhere.error().message.find("no database server takes writes now"), std::string::npos)
      << nowhere.error().message;
  EXPECT_GT(nowhere.error().retry_after_ms, 0);

  ASSERT_TRUE(takes_writes(first, true));
  auto back = grant("back-on-first");
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back.value().balance, 10);
  EXPECT_EQ(ledger_keys(first), "on-first\nback-on-first\n");
  EXPECT_EQ(ledger_keys(second), "after-the-switch\n");
}

}  // namespace
