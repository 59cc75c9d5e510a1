// The SQLite write-ahead log under sustained writes, on the server's durable
// storage and on the game's own: the log stays under its bound while the
// database file takes the rows in, the metrics report its size, and a quiet
// spell truncates it to nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "backend/client.h"
#include "support.h"

namespace {

using namespace backend_test;
using Clock = std::chrono::steady_clock;

int64_t file_bytes(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? int64_t(info.st_size) : 0;
}

// Without checkpoints every add leaves at least one 4 KiB page in the log, so
// this many adds would take it past its bound three times over.
constexpr int64_t adds_past_the_bound = 3 * backend::sqlite_journal_bound_bytes / 4096;

struct LoggedRun {
  int64_t adds = 0;
  int64_t largest_log = 0;
  int64_t database_before = 0, database_after = 0;
};

// Runs `add` on `threads` threads until enough adds are in (or two minutes
// pass), watching the log's size all the while.
template <class Add>
LoggedRun sustain(const std::string& path, int threads, Add add) {
  LoggedRun run;
  run.database_before = file_bytes(path);
  std::atomic<int64_t> adds{0}, largest{0};
  std::atomic<bool> stop{false}, failed{false};
  std::thread watcher([&] {
    while (!stop) {
      largest = std::max(largest.load(), file_bytes(path + "-wal"));
      // A broken checkpoint would fill the disk; stop well before.
      if (largest > 2 * backend::sqlite_journal_bound_bytes) stop = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto give_up = Clock::now() + std::chrono::minutes(2);
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t)
    writers.emplace_back([&, t] {
      auto next = add(t);
      while (!stop && adds < adds_past_the_bound && Clock::now() < give_up) {
        if (!next()) {
          failed = true;
          stop = true;
          return;
        }
        ++adds;
      }
    });
  for (auto& writer : writers) writer.join();
  stop = true;
  watcher.join();
  EXPECT_FALSE(failed) << "an add failed";
  run.adds = adds;
  run.largest_log = largest;
  run.database_after = file_bytes(path);
  std::printf(
      "journal: %lld adds; the log at most %.1f MiB (bound %.0f MiB); the database %.1f -> "
      "%.1f MiB\n",
      static_cast<long long>(run.adds), double(run.largest_log) / (1 << 20),
      double(backend::sqlite_journal_bound_bytes) / (1 << 20),
      double(run.database_before) / (1 << 20), double(run.database_after) / (1 << 20));
  return run;
}

void expect_bounded(const LoggedRun& run) {
  EXPECT_GE(run.adds, adds_past_the_bound) << "too few adds to have filled an unbounded log";
  EXPECT_LT(run.largest_log, backend::sqlite_journal_bound_bytes);
  // Every add's ledger row reaches the database file itself: at least 50 bytes each.
  EXPECT_GT(run.database_after - run.database_before, run.adds * 50);
}

// Truncated once nothing has been written for a while.
void expect_truncated_when_quiet(const std::string& path) {
  int64_t log = -1;
  for (int i = 0; i < 100 && log != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    log = file_bytes(path + "-wal");
  }
  EXPECT_EQ(log, 0) << "the log was not truncated after a quiet spell";
}

TEST(Journal, StaysBoundedUnderSustainedDurableAddsOverHttp) {
  TempDir dir;
  const std::string path = dir.path() + "/server.sqlite";
  backend::ServiceConfig config;
  config.rates = backend::RateLimits::none();
  config.enforce_economy_policy = false;  // the hourly gain limit would end the run
  backend::ServerOptions options;
  options.threads = 32;
  options.metrics_port = 0;
  TestServer server("sqlite:" + path, config, backend::system_clock_ms, nullptr, options);

  const LoggedRun run = sustain(path, 32, [&](int t) {
    auto client = std::make_shared<httplib::Client>(server.base_url());
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    auto ticket = std::make_shared<std::string>(server.login("journal-" + std::to_string(t)));
    return [client, ticket] {
      const std::string body = R"({"code":"CN","amount":1,"reason":"journal","idempotencyKey":")" +
                               backend::new_idempotency_key() + "\"}";
      auto reply = client->Post("/v1/currency/add", {{"Authorization", "Bearer " + *ticket}}, body,
                                "application/json");
      return reply && reply->status == 200;
    };
  });
  expect_bounded(run);

  httplib::Client metrics("127.0.0.1", server.metrics_port());
  auto text = metrics.Get("/metrics");
  ASSERT_TRUE(text);
  EXPECT_NE(text->body.find("decant_storage_journal_bytes "), std::string::npos);
  EXPECT_NE(text->body.find("decant_storage_database_bytes "), std::string::npos);
  expect_truncated_when_quiet(path);
  // Nothing was lost on the way: the ledger holds every add.
  auto check = server.service().check(false);
  ASSERT_TRUE(check);
  EXPECT_TRUE(check.value().ledger.mismatches.empty());
  EXPECT_GE(check.value().ledger.entries, run.adds);
}

TEST(Journal, StaysBoundedInTheGamesOwnDatabase) {
  TempDir dir;
  const std::string path = dir.path() + "/backend.sqlite";
  // As the game opens it (see make_embedded_client).
  auto storage = backend::open_sqlite_storage(path, backend::SqliteDurability::normal);
  ASSERT_TRUE(storage) << storage.error().message;
  backend::Service service(std::move(storage.value()), backend::ServiceConfig::embedded());
  const LoggedRun run = sustain(path, 4, [&](int t) {
    auto ticket = service.login("player-" + std::to_string(t), true).value().ticket;
    return [&service, ticket] {
      return service
          .add_currency(
              ticket, backend::CurrencyRequest{"CN", 1, backend::new_idempotency_key(), "journal"})
          .ok();
    };
  });
  expect_bounded(run);
  expect_truncated_when_quiet(path);
}

}  // namespace
