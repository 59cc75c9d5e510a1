// The storage rules, run alike on SQLite and on a throwaway PostgreSQL cluster.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

#include "backend/storage.h"
#include "support.h"

namespace {

using namespace backend;
using backend_test::PgCluster;
using backend_test::TempDir;

BalanceChange change_of(int64_t id, const char* code, int64_t delta, std::string key = "",
                        int64_t now = 0) {
  BalanceChange change;
  change.player_id = id;
  change.code = code;
  change.delta = delta;
  change.now_ms = now;
  change.reason = "test";
  change.request_id = std::move(key);
  change.origin = "10.0.0.7";
  return change;
}

Result<int32_t> change(Storage& s, int64_t id, const char* code, int64_t delta) {
  auto receipt = s.change_balance(change_of(id, code, delta));
  if (!receipt) return receipt.error();
  return receipt.value().balance;
}

void expect_ledger_matches(Storage& s) {
  auto audit = s.audit_ledger();
  ASSERT_TRUE(audit.ok()) << audit.error().message;
  for (const LedgerMismatch& m : audit.value().mismatches)
    ADD_FAILURE() << m.custom_id << " " << m.code << ": balance " << m.balance << ", ledger "
                  << m.ledger_sum;
}

void check_storage_rules(Storage& s) {
  const Balances starting = {{"CN", 0}, {"LV", 1}};
  auto made = s.create_player("device", 1000, starting);
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_TRUE(made.value().created);
  auto again = s.create_player("device", 2000, starting);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value().created);
  const int64_t id = made.value().player.id;
  EXPECT_EQ(again.value().player.id, id);
  EXPECT_EQ(again.value().player.created_ms, 1000);

  // Balances: guarded changes, refusals that change nothing.
  EXPECT_EQ(change(s, id, "CN", 10).value(), 10);
  EXPECT_EQ(change(s, id, "CN", -11).error().code, errc::insufficient_funds);
  EXPECT_EQ(change(s, id, "CN", -10).value(), 0);
  EXPECT_EQ(change(s, id, "CN", INT32_MAX).value(), INT32_MAX);
  EXPECT_EQ(change(s, id, "CN", 1).error().code, errc::balance_overflow);
  EXPECT_EQ(change(s, id, "XX", 1).error().code, errc::unknown_currency);
  EXPECT_EQ(s.balances(id).value(), (Balances{{"CN", INT32_MAX}, {"LV", 1}}));
  // A currency configured later reaches existing players with its starting balance.
  ASSERT_TRUE(s.ensure_balances(id, {{"CN", 5}, {"LV", 1}, {"GM", 3}}, 0).ok());
  EXPECT_EQ(s.balances(id).value(), (Balances{{"CN", INT32_MAX}, {"GM", 3}, {"LV", 1}}));

  // Tickets: found until their expiry, never after; the oldest beyond the cap go.
  ASSERT_TRUE(s.put_ticket("hash-1", id, 5000, 1000, 2).ok());
  auto ticket = s.find_ticket("hash-1", 4999).value();
  ASSERT_TRUE(ticket.has_value());
  EXPECT_EQ(ticket->player_id, id);
  EXPECT_EQ(ticket->expires_ms, 5000);
  EXPECT_FALSE(s.find_ticket("hash-1", 5000).value().has_value());
  EXPECT_FALSE(s.find_ticket("other", 1000).value().has_value());
  EXPECT_TRUE(s.put_ticket("hash-2", id, 5001, 1000, 2).value().empty());
  EXPECT_EQ(s.put_ticket("hash-3", id, 5002, 1000, 2).value(), std::vector<std::string>{"hash-1"});
  EXPECT_FALSE(s.find_ticket("hash-1", 1000).value().has_value());
  ASSERT_TRUE(s.revoke_ticket("hash-2").ok());
  EXPECT_FALSE(s.find_ticket("hash-2", 1000).value().has_value());
  EXPECT_TRUE(s.find_ticket("hash-3", 1000).value().has_value());
  // Expired tickets are purged by the next login of anyone.
  ASSERT_TRUE(s.put_ticket("hash-4", id, 99999, 6000, 10).ok());
  EXPECT_FALSE(s.find_ticket("hash-3", 0).value().has_value());

  // User data: quotes and SQL text in values are plain data; limits enforced atomically.
  const std::string odd_value = "quote' \" semicolon; -- \u00e9\n";
  ASSERT_TRUE(s.update_user_data(id, {{"a", odd_value}, {"b", "2"}}, {}, {3}, 0).ok());
  EXPECT_EQ(s.update_user_data(id, {{"c", "3"}, {"d", "4"}}, {}, {3}, 0).error().code,
            errc::limit_exceeded);
  EXPECT_EQ(s.user_data(id, {}).value(), (StringMap{{"a", odd_value}, {"b", "2"}}));
  ASSERT_TRUE(s.update_user_data(id, {{"c", "3"}}, {"b"}, {3}, 0).ok());
  EXPECT_EQ(s.user_data(id, {"c", "missing"}).value(), (StringMap{{"c", "3"}}));
  // A guard sees the stored values of the keys touched, and its refusal undoes all.
  StringMap seen;
  Status guarded = s.update_user_data(id, {{"c", "changed"}, {"e", "new"}}, {"a"}, {10}, 0,
                                      [&](const StringMap& current) -> Status {
                                        seen = current;
                                        return make_error(errc::operator_owned, "no");
                                      });
  EXPECT_EQ(guarded.error().code, errc::operator_owned);
  EXPECT_EQ(seen, (StringMap{{"a", odd_value}, {"c", "3"}}));
  EXPECT_EQ(s.user_data(id, {}).value(), (StringMap{{"a", odd_value}, {"c", "3"}}));
  // The byte budget counts keys and values in bytes (é is two), after the write.
  const int64_t stored = int64_t(1 + odd_value.size() + 1 + 1);
  ASSERT_TRUE(s.update_user_data(id, {{"c", "4"}}, {}, {10, stored}, 0).ok());
  EXPECT_EQ(s.update_user_data(id, {{"c", "45"}}, {}, {10, stored}, 0).error().code,
            errc::limit_exceeded);
  ASSERT_TRUE(s.update_user_data(id, {{"z", "9"}}, {"a"}, {10, stored}, 0).ok());
  EXPECT_EQ(s.user_data(id, {}).value(), (StringMap{{"c", "4"}, {"z", "9"}}));

  // Title data: defaults load once; an operator's later change is kept.
  EXPECT_TRUE(s.seed_title_data({{"Tiers", "{}"}}, 0).value());
  ASSERT_TRUE(s.set_title_data("Tiers", R"({"Tier1":{}})", 0).ok());
  EXPECT_FALSE(s.seed_title_data({{"Tiers", "{}"}}, 0).value());
  EXPECT_EQ(s.title_data({"Tiers"}).value().at("Tiers"), R"({"Tier1":{}})");

  ASSERT_TRUE(s.set_location(id, "FR", 7000).ok());
  EXPECT_EQ(s.find_player("device").value()->country_code, "FR");
  EXPECT_EQ(s.find_player("device' OR '1'='1").value(), std::nullopt);

  ASSERT_TRUE(s.add_event(id, {"svc", "evt", "t", R"({"x":1})"}, 9).ok());
  // A day's event budget: what does not fit is refused until the next UTC day.
  const EventInput ten_bytes{"svc", "evt", "t", "{\"y\":1}"};
  ASSERT_EQ(event_bytes(ten_bytes), 14);
  const int64_t noon = 3 * day_ms + day_ms / 2;
  ASSERT_TRUE(s.add_event(id, ten_bytes, noon, 28).ok());
  ASSERT_TRUE(s.add_event(id, ten_bytes, noon + 1, 28).ok());
  Status over = s.add_event(id, ten_bytes, noon + 2, 28);
  EXPECT_EQ(over.error().code, errc::budget_reached);
  EXPECT_EQ(over.error().retry_after_ms, day_ms / 2 - 2);
  ASSERT_TRUE(s.add_event(id, ten_bytes, 4 * day_ms, 28).ok());
  auto events = s.recent_events(10);
  ASSERT_EQ(events.value().size(), 4u);
  EXPECT_EQ(events.value().back().input.payload, R"({"x":1})");
  EXPECT_TRUE(s.probe_write(10).ok());
  expect_ledger_matches(s);
}

// Keyed changes apply once; rolling limits count only clients' gains.
void check_ledger_rules(Storage& s) {
  const int64_t id = s.create_player("earner", 0, {{"CN", 0}, {"LV", 1}}).value().player.id;
  const int64_t t0 = 10 * day_ms;
  auto first = s.change_balance(change_of(id, "CN", 40, "grant-1", t0));
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first.value().balance, 40);
  EXPECT_FALSE(first.value().replayed);
  ASSERT_TRUE(s.change_balance(change_of(id, "CN", 5, "grant-2", t0)).ok());
  auto replay = s.change_balance(change_of(id, "CN", 40, "grant-1", t0 + 1));
  ASSERT_TRUE(replay.ok());
  EXPECT_EQ(replay.value().balance, 40);  // the first answer, not today's balance
  EXPECT_TRUE(replay.value().replayed);
  EXPECT_EQ(s.change_balance(change_of(id, "CN", 41, "grant-1", t0)).error().code,
            errc::idempotency_key_reused);
  EXPECT_EQ(s.change_balance(change_of(id, "LV", 40, "grant-1", t0)).error().code,
            errc::idempotency_key_reused);
  EXPECT_EQ(s.balances(id).value().at("CN"), 45);

  CurrencyPolicy limits{true, true, 100, 100, 150};
  auto limited = [&](int64_t delta, int64_t at, const char* source = backend::source::client) {
    BalanceChange c = change_of(id, "CN", delta, "", at);
    c.source = source;
    // As the service does: only clients' adds are bound by the limits.
    if (c.source == backend::source::client) c.gain_limits = &limits;
    return s.change_balance(c);
  };
  // 45 gained at t0; 55 more fits the hour exactly, one more does not until the
  // minute of t0's gains has left the hour.
  ASSERT_TRUE(limited(55, t0 + 1000).ok());
  auto over = limited(1, t0 + 2000);
  EXPECT_EQ(over.error().code, errc::gain_limit_reached);
  EXPECT_EQ(over.error().retry_after_ms, hour_ms + 60'000 - 2000);
  ASSERT_TRUE(limited(-30, t0 + 2000).ok());  // spending frees nothing
  EXPECT_EQ(limited(1, t0 + 3000).error().code, errc::gain_limit_reached);
  ASSERT_TRUE(
      limited(1000, t0 + 3000, backend::source::operator_).ok());  // operators are not counted
  // Once the hour is clear the day's 150 still binds: 100 gained, so 50 fit and 51
  // wait for t0's gains to leave the day.
  const int64_t later = t0 + hour_ms + 60'000 + 1;
  EXPECT_EQ(limited(51, later).error().retry_after_ms, t0 + 60'000 + day_ms - later);
  ASSERT_TRUE(limited(50, later).ok());
  EXPECT_EQ(s.balances(id).value().at("CN"), 45 + 55 - 30 + 1000 + 50);

  auto entries = s.ledger(id, 100).value();
  ASSERT_EQ(entries.size(), 7u);  // LV's starting balance, then six changes
  EXPECT_EQ(entries[0].code, "LV");
  EXPECT_EQ(entries[0].source, backend::source::system);
  EXPECT_EQ(entries[1].request_id, "grant-1");
  EXPECT_EQ(entries[1].reason, "test");
  EXPECT_EQ(entries[1].origin, "10.0.0.7");
  EXPECT_EQ(entries[1].balance, 40);
  EXPECT_EQ(entries[4].delta, -30);
  EXPECT_EQ(s.ledger(id, 2).value().front().delta, 1000);  // the newest two, oldest first
  expect_ledger_matches(s);
}

TEST(Storage, RulesHoldOnSqlite) {
  TempDir dir;
  auto storage = open_storage("sqlite:" + dir.path() + "/db.sqlite");
  ASSERT_TRUE(storage.ok()) << storage.error().message;
  check_storage_rules(*storage.value());
  check_ledger_rules(*storage.value());
}

TEST(Storage, RulesHoldOnPostgres) {
  PgCluster pg;
  if (!pg.available()) GTEST_SKIP() << pg.skip_reason();
  auto storage = open_storage(pg.url());
  ASSERT_TRUE(storage.ok()) << storage.error().message;
  check_storage_rules(*storage.value());
  check_ledger_rules(*storage.value());
}

TEST(Storage, UrlsAreCheckedAndPasswordsMaskedInEveryForm) {
  EXPECT_EQ(open_storage("mysql://x").error().code, errc::invalid_argument);
  EXPECT_EQ(open_storage("sqlite:").error().code, errc::invalid_argument);
  EXPECT_EQ(open_storage("sqlite:/nonexistent-dir/x/db.sqlite").error().code, errc::storage_error);
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://game:hunter2@db:5432/decant", "postgresql://game:***@db:5432/decant"},
      {"postgres://game:hun@ter2@db/decant", "postgres://game:***@db/decant"},
      {"postgresql://db/decant?password=hunter2&sslmode=require",
       "postgresql://db/decant?password=***&sslmode=require"},
      {"postgresql://db/decant?sslmode=require&password=hunter2",
       "postgresql://db/decant?sslmode=require&password=***"},
      {"mysql://u:hunter2@h/x", "mysql://u:***@h/x"},
      {"host=db password=hunter2 dbname=decant", "host=db password=*** dbname=decant"},
      {"host=db password = 'hun ter2\\' x' dbname=decant", "host=db password = *** dbname=decant"},
      {"password=hunter2", "password=***"},
      {"host=db password=hun ter2", "host=db password=*** ***"},
      {"sqlite:/tmp/a.db", "sqlite:/tmp/a.db"},
  };
  for (const auto& [address, masked] : cases) EXPECT_EQ(redact_storage_url(address), masked);

  // Refused addresses say which, without the secret: libpq quotes what it cannot read.
  for (const char* address :
       {"host=127.0.0.1 port=1 user=game password=hunter2 dbname=x connect_timeout=2",
        "host=127.0.0.1 port=1 password=hunter2 nonsense", "webdb password=hunter2",
        "postgresql://game:hunter2@127.0.0.1:1/x?connect_timeout=2"}) {
    auto opened = open_storage(address);
    ASSERT_FALSE(opened.ok()) << address;
    EXPECT_EQ(opened.error().message.find("hunter2"), std::string::npos) << opened.error().message;
    EXPECT_NE(opened.error().message.find("***"), std::string::npos) << opened.error().message;
  }
}

// A file from before the ledger kept starting balances and request identifiers.
TEST(Storage, AnOlderSqliteFileIsUpgradedAndItsLedgerAddsUp) {
  TempDir dir;
  const std::string path = dir.path() + "/old.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, R"sql(
    CREATE TABLE players(id INTEGER PRIMARY KEY, custom_id TEXT NOT NULL UNIQUE,
      created_ms INTEGER NOT NULL, country_code TEXT NOT NULL DEFAULT '',
      location_ms INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE balances(player_id INTEGER NOT NULL REFERENCES players(id), code TEXT NOT NULL,
      balance INTEGER NOT NULL, PRIMARY KEY (player_id, code));
    CREATE TABLE ledger(id INTEGER PRIMARY KEY, player_id INTEGER NOT NULL, code TEXT NOT NULL,
      delta INTEGER NOT NULL, balance INTEGER NOT NULL, at_ms INTEGER NOT NULL);
    INSERT INTO players VALUES (1, 'veteran', 5, '', 0);
    INSERT INTO balances VALUES (1, 'CN', 300), (1, 'LV', 7);
    INSERT INTO ledger(player_id, code, delta, balance, at_ms) VALUES
      (1, 'CN', 500, 500, 10), (1, 'CN', -200, 300, 20), (1, 'LV', 6, 7, 30);
  )sql",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  for (int open = 0; open < 2; ++open) {  // the upgrade happens once
    auto storage = open_storage("sqlite:" + path);
    ASSERT_TRUE(storage.ok()) << storage.error().message;
    expect_ledger_matches(*storage.value());
    auto entries = storage.value()->ledger(1, 10).value();
    ASSERT_EQ(entries.size(), 4u + open);
    EXPECT_EQ(entries[3].reason, "opening balance");
    EXPECT_EQ(entries[3].code, "LV");
    EXPECT_EQ(entries[3].delta, 1);
    auto keyed = storage.value()->change_balance(change_of(1, "CN", 5, "after-upgrade"));
    ASSERT_TRUE(keyed.ok()) << keyed.error().message;
    EXPECT_EQ(keyed.value().replayed, open == 1);
  }
}

}  // namespace

namespace {

// Many callers at once on one SQLite file: their calls share commits, a call
// that fails inside a shared transaction undoes only itself, every success is
// answered only once it is on disk, and a keyed replay in the same batch as its
// first application is still applied once.
TEST(Storage, SqliteCallsShareCommitsAndAFailingOneUndoesOnlyItself) {
  TempDir dir;
  const std::string path = dir.path() + "/batched.sqlite";
  int64_t id = 0;
  std::atomic<int64_t> expected{0};
  {
    auto opened = open_sqlite_storage(path);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    Storage& s = *opened.value();
    id = s.create_player("shared", 0, {{"CN", 0}}).value().player.id;
    constexpr int threads = 32, calls = 40;
    std::atomic<int> unexpected{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
      callers.emplace_back([&, t] {
        for (int i = 0; i < calls; ++i) {
          // Adds, overdrawing spends, and each add's key sent twice at once.
          if (t % 2 == 0) {
            const std::string key = "k" + std::to_string(t) + "-" + std::to_string(i);
            Result<ChangeReceipt> first = make_error(errc::internal, "not run");
            std::thread twin([&] { first = s.change_balance(change_of(id, "CN", 2, key)); });
            auto second = s.change_balance(change_of(id, "CN", 2, key));
            twin.join();
            if (!first || !second || first.value().replayed == second.value().replayed)
              ++unexpected;
            else
              expected += 2;
          } else {
            auto spent = s.change_balance(change_of(id, "CN", -3));
            if (spent)
              expected -= 3;
            else if (spent.error().code != errc::insufficient_funds)
              ++unexpected;
          }
        }
      });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(s.balances(id).value().at("CN"), expected.load());
    expect_ledger_matches(s);
    const StorageStats stats = s.stats();
    EXPECT_GT(stats.batched, stats.transactions) << "no commit carried more than one call";
    std::printf("%llu calls in %llu commits\n", static_cast<unsigned long long>(stats.batched),
                static_cast<unsigned long long>(stats.transactions));
  }
  // What was answered is what the file holds.
  auto reopened = open_sqlite_storage(path);
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ(reopened.value()->balances(id).value().at("CN"), expected.load());
}

// Runs `body` on `threads` threads at once.
template <class Body>
void at_once(int threads, Body body) {
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t) callers.emplace_back(body, t);
  for (auto& caller : callers) caller.join();
}

// Many callers at once on one balance, on a pool small enough that changes
// share calls and two calls run side by side: the rolling limit, the zero floor
// and a key sent twice at once each hold exactly, and text with quotes, commas
// and braces reaches the ledger as sent.
void race_one_balance(Storage& s, const std::string& who) {
  const int64_t id = s.create_player(who, 0, {{"CN", 0}}).value().player.id;
  const int64_t t0 = 10 * day_ms;
  const CurrencyPolicy limits{true, true, 100, 150, 1000};
  const std::vector<std::string> reasons = {R"(say "hi", {twice})", R"(back\slash\)", "plain"};
  constexpr int threads = 24, calls = 10;
  std::atomic<int> passed{0}, refused{0}, unexpected{0};
  at_once(threads, [&](int t) {
    for (int i = 0; i < calls; ++i) {
      BalanceChange add = change_of(id, "CN", 1, "", t0 + i);
      add.gain_limits = &limits;
      add.reason = reasons[size_t(t) % reasons.size()];
      auto done = s.change_balance(add);
      if (done)
        ++passed;
      else if (done.error().code == errc::gain_limit_reached)
        ++refused;
      else
        ++unexpected;
    }
  });
  EXPECT_EQ(passed.load(), 150) << "the hour's limit let too many or too few through";
  EXPECT_EQ(refused.load(), threads * calls - 150);
  passed = refused = 0;
  at_once(threads, [&](int) {
    for (int i = 0; i < calls; ++i) {
      auto done = s.change_balance(change_of(id, "CN", -1));
      if (done)
        ++passed;
      else if (done.error().code == errc::insufficient_funds)
        ++refused;
      else
        ++unexpected;
    }
  });
  EXPECT_EQ(passed.load(), 150) << "spends went below zero or stopped short of it";
  at_once(threads, [&](int t) {
    for (int i = 0; i < calls; ++i) {
      const std::string key = "twin-" + std::to_string(t) + "-" + std::to_string(i);
      Result<ChangeReceipt> first = make_error(errc::internal, "not run");
      std::thread twin([&] { first = s.change_balance(change_of(id, "CN", 2, key)); });
      auto second = s.change_balance(change_of(id, "CN", 2, key));
      twin.join();
      if (!first || !second || first.value().replayed == second.value().replayed ||
          first.value().balance != second.value().balance)
        ++unexpected;
    }
  });
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(s.balances(id).value().at("CN"), 2 * threads * calls);
  std::set<std::string> logged;
  const std::vector<LedgerEntry> entries = s.ledger(id, 10'000).value();
  for (const LedgerEntry& entry : entries)
    if (entry.delta == 1) logged.insert(entry.reason);
  EXPECT_EQ(logged, std::set<std::string>(reasons.begin(), reasons.end()));
  expect_ledger_matches(s);
  const StorageStats stats = s.stats();
  EXPECT_GT(stats.batched, stats.transactions) << "no call carried more than one change";
  std::printf("%s: %llu changes and calls in %llu commits, %llu run again\n", who.c_str(),
              static_cast<unsigned long long>(stats.batched),
              static_cast<unsigned long long>(stats.transactions),
              static_cast<unsigned long long>(stats.retries));
}

TEST(Storage, ChangesRacingOnOnePostgresBalanceStayExactAtEitherIsolation) {
  PgCluster pg;
  if (!pg.available()) GTEST_SKIP() << pg.skip_reason();
  {
    auto storage = open_storage(pg.url(), 8);
    ASSERT_TRUE(storage.ok()) << storage.error().message;
    race_one_balance(*storage.value(), "read committed");
  }
  ASSERT_TRUE(pg.sql("ALTER DATABASE postgres SET default_transaction_isolation TO serializable"));
  auto storage = open_storage(pg.url(), 8);
  ASSERT_TRUE(storage.ok()) << storage.error().message;
  race_one_balance(*storage.value(), "serializable");
}

// A key sent for two currencies at once: the two take different balance rows'
// locks, so only the ledger's index stops the second. It is answered as a key
// used for another change, not as a storage error.
TEST(Storage, AKeyRacingItselfOnTwoPostgresCurrenciesIsRefusedNotFailed) {
  PgCluster pg;
  if (!pg.available()) GTEST_SKIP() << pg.skip_reason();
  auto storage = open_storage(pg.url(), 2);
  ASSERT_TRUE(storage.ok()) << storage.error().message;
  Storage& s = *storage.value();
  const int64_t id = s.create_player("twice", 0, {{"CN", 0}, {"LV", 1}}).value().player.id;
  PGconn* rival = PQconnectdb(pg.url().c_str());
  ASSERT_EQ(PQstatus(rival), CONNECTION_OK);
  auto exec = [&](const std::string& sql) {
    PGresult* result = PQexec(rival, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    return ok;
  };
  // The CN change with the key, still uncommitted when the LV one arrives.
  ASSERT_TRUE(exec("BEGIN"));
  ASSERT_TRUE(exec("UPDATE balances SET balance = balance + 5 WHERE code = 'CN' AND player_id = " +
                   std::to_string(id)));
  ASSERT_TRUE(
      exec("INSERT INTO ledger(player_id, code, delta, balance, at_ms, request_id) "
           "VALUES (" +
           std::to_string(id) + ", 'CN', 5, 5, 0, 'shared-key')"));
  Result<ChangeReceipt> lv = make_error(errc::internal, "not run");
  std::thread waiting([&] { lv = s.change_balance(change_of(id, "LV", 3, "shared-key")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // it waits on the index now
  ASSERT_TRUE(exec("COMMIT"));
  waiting.join();
  PQfinish(rival);
  ASSERT_FALSE(lv.ok());
  EXPECT_EQ(lv.error().code, errc::idempotency_key_reused) << lv.error().message;
  EXPECT_EQ(s.balances(id).value(), (Balances{{"CN", 5}, {"LV", 1}}));
  EXPECT_EQ(s.change_balance(change_of(id, "CN", 5, "shared-key")).value().replayed, true);
}

}  // namespace
