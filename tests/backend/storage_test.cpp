// The storage rules, run alike on SQLite and on a throwaway PostgreSQL cluster.
#include <gtest/gtest.h>

#include "backend/storage.h"
#include "support.h"

namespace {

using namespace backend;
using backend_test::PgCluster;
using backend_test::TempDir;

// Plays one fixed sequence against a store that must start empty: the first create has to report a
// new player, the first seed has to load, and exactly one event may exist at the end. Later steps
// build on rows left by earlier ones, so their order matters. A failed ASSERT leaves just this
// function, which is why both callers run it as their last statement.
void check_storage_rules(Storage& s) {
  const Balances starting = {{"CN", 0}, {"LV", 1}};
  auto made = s.create_player("device", 1000, starting);
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_TRUE(made.value().created);
  // The repeat carries a later time, 2000, so created_ms still reading 1000 shows that the
  // existing row came back untouched.
  auto again = s.create_player("device", 2000, starting);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value().created);
  const int64_t id = made.value().player.id;
  EXPECT_EQ(again.value().player.id, id);
  EXPECT_EQ(again.value().player.created_ms, 1000);

  // Balances: guarded changes, refusals that change nothing.
  EXPECT_EQ(s.change_balance(id, "CN", 10, 0).value(), 10);
  // From 10, taking 11 would reach -1 and is refused. Taking exactly 10 next gives 0, so the
  // refusal changed nothing and zero is an allowed balance.
  EXPECT_EQ(s.change_balance(id, "CN", -11, 0).error().code, errc::insufficient_funds);
  EXPECT_EQ(s.change_balance(id, "CN", -10, 0).value(), 0);
  EXPECT_EQ(s.change_balance(id, "CN", INT32_MAX, 0).value(), INT32_MAX);
  EXPECT_EQ(s.change_balance(id, "CN", 1, 0).error().code, errc::balance_overflow);
  EXPECT_EQ(s.change_balance(id, "XX", 1, 0).error().code, errc::unknown_currency);
  // The refused overflow left CN at its maximum, and the unknown XX gained no row.
  EXPECT_EQ(s.balances(id).value(), (Balances{{"CN", INT32_MAX}, {"LV", 1}}));
  // A currency configured later reaches existing players with its starting balance.
  ASSERT_TRUE(s.ensure_balances(id, {{"CN", 5}, {"LV", 1}, {"GM", 3}}).ok());
  // CN keeps its value although 5 was offered, because existing rows win; the missing GM is added
  // with 3.
  EXPECT_EQ(s.balances(id).value(), (Balances{{"CN", INT32_MAX}, {"GM", 3}, {"LV", 1}}));

  // Tickets: found until their expiry, never after.
  ASSERT_TRUE(s.put_ticket("hash-1", id, 5000, 1000).ok());
  auto ticket = s.find_ticket("hash-1", 4999).value();
  ASSERT_TRUE(ticket.has_value());
  EXPECT_EQ(ticket->player_id, id);
  EXPECT_EQ(ticket->expires_ms, 5000);
  // The expiry is exclusive: at 4999 the ticket is found, at exactly 5000 it is already gone.
  EXPECT_FALSE(s.find_ticket("hash-1", 5000).value().has_value());
  EXPECT_FALSE(s.find_ticket("other", 1000).value().has_value());

  // User data: quotes and SQL text in values are plain data; limits enforced atomically.
  const std::string odd_value = "quote' \" semicolon; -- \u00e9\n";
  ASSERT_TRUE(s.update_user_data(id, {{"a", odd_value}, {"b", "2"}}, {}, 3, 0).ok());
  // Two stored keys plus two new ones make 4, over the limit of 3. The whole call is refused, so
  // even "c", which would fit alone, is not written.
  EXPECT_EQ(s.update_user_data(id, {{"c", "3"}, {"d", "4"}}, {}, 3, 0).error().code,
            errc::limit_exceeded);
  EXPECT_EQ(s.user_data(id, {}).value(), (StringMap{{"a", odd_value}, {"b", "2"}}));
  ASSERT_TRUE(s.update_user_data(id, {{"c", "3"}}, {"b"}, 3, 0).ok());
  // A key that is not stored is left out of the result; the empty key list used earlier returns
  // the whole map.
  EXPECT_EQ(s.user_data(id, {"c", "missing"}).value(), (StringMap{{"c", "3"}}));

  // Title data: defaults load once; an operator's later change is kept.
  EXPECT_TRUE(s.seed_title_data({{"Tiers", "{}"}}, 0).value());
  ASSERT_TRUE(s.set_title_data("Tiers", R"({"Tier1":{}})", 0).ok());
  EXPECT_FALSE(s.seed_title_data({{"Tiers", "{}"}}, 0).value());
  EXPECT_EQ(s.title_data({"Tiers"}).value().at("Tiers"), R"({"Tier1":{}})");

  ASSERT_TRUE(s.set_location(id, "FR", 7000).ok());
  EXPECT_EQ(s.find_player("device").value()->country_code, "FR");
  // Pasted into a query, this name would match other rows; getting nothing shows it is compared as
  // text.
  EXPECT_EQ(s.find_player("device' OR '1'='1").value(), std::nullopt);

  ASSERT_TRUE(s.add_event(id, {"svc", "evt", "t", R"({"x":1})"}, 9).ok());
  auto events = s.recent_events(10);
  ASSERT_EQ(events.value().size(), 1u);
  EXPECT_EQ(events.value()[0].input.payload, R"({"x":1})");
}

TEST(Storage, RulesHoldOnSqlite) {
  TempDir dir;
  // Declared after the directory, so it is destroyed first and the database is closed before its
  // file is removed.
  auto storage = open_storage("sqlite:" + dir.path() + "/db.sqlite");
  ASSERT_TRUE(storage.ok()) << storage.error().message;
  check_storage_rules(*storage.value());
}

TEST(Storage, RulesHoldOnPostgres) {
  PgCluster pg;
  if (!pg.available()) GTEST_SKIP() << pg.skip_reason();
  // Declared after the cluster, so the storage is gone before the server is stopped.
  auto storage = open_storage(pg.url());
  ASSERT_TRUE(storage.ok()) << storage.error().message;
  check_storage_rules(*storage.value());
}

TEST(Storage, UrlsAreCheckedAndPasswordsRedacted) {
  EXPECT_EQ(open_storage("mysql://x").error().code, errc::invalid_argument);
  EXPECT_EQ(open_storage("sqlite:").error().code, errc::invalid_argument);
  // The URL itself is well formed, so the missing directory is reported as a storage error and not
  // as a bad argument.
  EXPECT_EQ(open_storage("sqlite:/nonexistent-dir/x/db.sqlite").error().code, errc::storage_error);
  EXPECT_EQ(redact_storage_url("postgresql://game:hunter2@db:5432/decant"),
            "postgresql://game:***@db:5432/decant");
  // A password can also stand in the query part; the parameters after it must survive.
  EXPECT_EQ(redact_storage_url("postgresql://db/decant?password=hunter2&sslmode=require"),
            "postgresql://db/decant?password=***&sslmode=require");
  EXPECT_EQ(redact_storage_url("sqlite:/tmp/a.db"), "sqlite:/tmp/a.db");
}

}  // namespace
