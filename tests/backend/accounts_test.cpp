// What an account keeps across devices, on SQLite and on PostgreSQL alike:
// purchases paid and owned in one transaction, the progress record merged from
// two devices, devices linked by codes; and, over HTTP, the guessing of codes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <set>
#include <thread>

#include "backend/progress_record.h"
#include "backend/tickets.h"
#include "support.h"

namespace {

using namespace backend;
using backend_test::FakeClock;
using backend_test::PgCluster;
using backend_test::TempDir;
using backend_test::TestServer;
using nlohmann::json;

// Drops the value of a result, so calls with different result types fit the one Status of the
// refusal table.
template <class T>
Status status_of(const Result<T>& result) {
  if (!result) return result.error();
  return Done{};
}

// Small prices, so the cases read at a glance; a long cheap row for the races.
std::string test_prices() {
  // The position in each list is the item's number: bottle 0 is free, 1 costs 500, 2 costs 1000,
  // and 3 to 59 cost 100 each.
  json bottles = json::array({{{"price", 0}}, {{"price", 500}}, {{"price", 1000}}});
  for (int i = 3; i < 60; ++i) bottles.push_back({{"price", 100}});
  json backgrounds = json::array({{{"price", 0}}, {{"price", 300}}});
  return json{{"bottles", bottles}, {"backgrounds", backgrounds}}.dump();
}

// The service on one engine, as the server runs it (policy enforced), with a
// clock the test moves.
struct Bench {
  explicit Bench(const std::string& engine) {
    std::string url;
    if (engine == "sqlite") {
      path = dir.path() + "/backend.sqlite";
      url = "sqlite:" + path;
    } else {
      pg = std::make_unique<PgCluster>();
      // Without PostgreSQL the service stays null, and SetUp() reads that as the sign to skip.
      // Other failures throw, so a broken set-up cannot pass for a skipped test.
      if (!pg->available()) return;
      url = pg->url();
    }
    auto storage = open_storage(url);
    if (!storage) throw std::runtime_error(storage.error().message);
    ServiceConfig config;
    // No rate limits here: the races and the many logins of these tests must fail only for the
    // reasons under test.
    config.rates = RateLimits::none();
    service = std::make_unique<Service>(std::move(storage.value()), config, nullptr, clock.clock());
    if (!service->set_title_data(shop_prices_key, test_prices()))
      throw std::runtime_error("prices refused");
  }

  std::string login(const std::string& custom_id) {
    // The true lets an unknown device make an account. A failed login gives an empty ticket, and
    // the next call made with it fails.
    auto made = service->login(custom_id, true);
    return made ? made.value().ticket : "";
  }
  int32_t balance(const std::string& ticket, const char* code = "CN") {
    // Throws when the inventory does not name the currency, so a missing balance is not mistaken
    // for 0.
    return service->inventory(ticket).value().at(code);
  }
  std::set<std::string> owned(const std::string& ticket) {
    std::set<std::string> out;
    // The result is held in a variable because a loop over value() of a temporary would read a
    // destroyed object.
    const auto items = service->items(ticket);
    for (const OwnedItem& item : items.value()) out.insert(item.kind + std::to_string(item.index));
    return out;
  }
  std::vector<std::string> devices(const std::string& ticket) {
    std::vector<std::string> out;
    const auto links = service->links(ticket);
    for (const AccountLink& link : links.value()) out.push_back(link.custom_id);
    return out;
  }
  // Every balance equals its ledger, every item has its payment and every
  // payment its item, and every client change kept to the policy.
  void expect_books_balance() {
    auto report = service->check(true);
    // A failed ASSERT leaves only this helper, not the test that called it; the failure is still
    // recorded.
    ASSERT_TRUE(report.ok()) << report.error().message;
    EXPECT_TRUE(report.value().ledger.mismatches.empty());
    // Each finding becomes a failure of its own, so one run names every faulty item.
    for (const std::string& item : report.value().ledger.unpaid_items)
      ADD_FAILURE() << "unpaid: " << item;
    for (const std::string& item : report.value().ledger.lost_items)
      ADD_FAILURE() << "paid, not owned: " << item;
    for (const std::string& breach : report.value().policy_breaches) ADD_FAILURE() << breach;
  }

  // Members are destroyed in reverse order: the service goes first, then the clock, the database
  // cluster and the directory it works with.
  TempDir dir;
  std::string path;
  std::unique_ptr<PgCluster> pg;
  FakeClock clock;
  std::unique_ptr<Service> service;
};

class Accounts : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    bench = std::make_unique<Bench>(GetParam());
    // Only the PostgreSQL branch leaves the service null, so pg is set whenever this line reads
    // it.
    if (!bench->service) GTEST_SKIP() << bench->pg->skip_reason();
  }
  std::unique_ptr<Bench> bench;
};

TEST_P(Accounts, APurchaseIsPaidAndOwnedTogetherOrNotAtAll) {
  Service& s = *bench->service;
  const std::string ticket = bench->login("buyer");
  ASSERT_TRUE(s.grant("buyer", "CN", 800).ok());
  // Brings the balance to 805 and uses up "grant-key", which a case below tries again for a
  // purchase.
  ASSERT_TRUE(s.add_currency(ticket, CurrencyRequest{"CN", 5, "grant-key", "level_complete"}).ok());
  struct Case {
    const char* what;
    const char* kind;
    int32_t index;
    const char* key;
    const char* refusal;  // nullptr: bought (or answered again)
    int32_t balance;      // the coins after it
    bool replayed;
  };
  // The cases run in order on one account, so each balance builds on the rows before it: 805 - 500
  // = 305, then 305 - 300 = 5, and the free bottle leaves 5. Inserting or moving a row shifts the
  // numbers after it.
  const Case cases[] = {
      {"enough coins", "bottle", 1, "key-1", nullptr, 305, false},
      {"its reply lost, sent again with its key", "bottle", 1, "key-1", nullptr, 305, true},
      {"that key for another item", "background", 1, "key-1", errc::idempotency_key_reused, 305,
       false},
      {"a currency change's key", "bottle", 2, "grant-key", errc::idempotency_key_reused, 305,
       false},
      {"owned already, a new key", "bottle", 1, "key-2", errc::already_owned, 305, false},
      {"too few coins", "bottle", 2, "key-3", errc::insufficient_funds, 305, false},
      {"no such item", "bottle", 99, "key-4", errc::unknown_item, 305, false},
      {"no such shop", "hat", 1, "key-5", errc::unknown_item, 305, false},
      {"no key", "background", 1, "", errc::invalid_argument, 305, false},
      {"the coins left on the dot", "background", 1, "key-6", nullptr, 5, false},
      {"a free item", "bottle", 0, "key-7", nullptr, 5, false},
      {"too few coins, then", "bottle", 3, "key-8", errc::insufficient_funds, 5, false},
  };
  std::set<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto receipt = s.purchase(ticket, PurchaseRequest{c.kind, c.index, c.key});
    if (c.refusal) {
      ASSERT_FALSE(receipt.ok());
      EXPECT_EQ(receipt.error().code, c.refusal) << receipt.error().message;
    } else {
      ASSERT_TRUE(receipt.ok()) << receipt.error().message;
      EXPECT_EQ(receipt.value().balance, c.balance);
      // Only the resend with the same key and the same item counts as replayed; it answers with
      // the earlier purchase and takes no coins.
      EXPECT_EQ(receipt.value().replayed, c.replayed);
      EXPECT_EQ(receipt.value().item.request_id, c.key);
      // The replayed purchase adds a name already in the set, so the set still holds each item
      // once.
      expected.insert(c.kind + std::to_string(c.index));
    }
    // Checked after refusals too, which must leave both the coins and the items as they were.
    EXPECT_EQ(bench->balance(ticket), c.balance);
    EXPECT_EQ(bench->owned(ticket), expected);
  }
  // What the operator sees: the items, and one payment per priced item.
  auto view = s.player("buyer");
  ASSERT_TRUE(view.ok());
  // Bottle 1, background 1 and bottle 0. The free bottle is owned without a payment, so the ledger
  // below shows two payments for three items.
  ASSERT_EQ(view.value().items.size(), 3u);
  int payments = 0;
  const auto history = s.history("buyer", 100);
  // rfind from position 0 tests whether the reason starts with the word; the comparison adds 1 or
  // 0.
  for (const LedgerEntry& e : history.value()) payments += e.reason.rfind("purchase ", 0) == 0;
  EXPECT_EQ(payments, 2);
  // A client may not forge a payment of its own that would pair with no item.
  EXPECT_EQ(s.subtract_currency(ticket, CurrencyRequest{"CN", 1, "key-9", "purchase bottle 9"})
                .error()
                .code,
            errc::invalid_argument);
  bench->expect_books_balance();
}

TEST_P(Accounts, TwoDevicesBuyingAtOnceWithCoinsForOneGetOneItem) {
  Service& s = *bench->service;
  const std::string a = bench->login("phone");
  const std::string b = bench->login("tablet");
  auto code = s.make_code(a, code_kind::link);
  ASSERT_TRUE(code.ok());
  auto joined = s.redeem_link(b, "tablet", code.value());
  // From here both devices hold tickets of one account, so they compete for the same coins.
  ASSERT_TRUE(joined.ok()) << joined.error().message;
  const std::string b_ticket = joined.value().ticket;
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(s.grant("phone", "CN", 100).ok());
    // Each round takes two bottles not used before: 3 and 4, then 5 and 6, up to 41 and 42 in the
    // last round. All cost 100, exactly what the round's grant pays for.
    const int32_t first = 3 + 2 * round, second = first + 1;
    std::atomic<int> bought{0}, refused{0};
    auto buy = [&](const std::string& ticket, int32_t index, const std::string& key) {
      // Each device also resends its own purchase, as after a lost reply.
      std::thread again([&, ticket, index, key] {
        // The resend races its own original under the same key and may win or lose. Its outcome is
        // not counted, since the buyer's success would otherwise appear twice.
        auto r = s.purchase(ticket, PurchaseRequest{"bottle", index, key});
        if (!r) {
          EXPECT_EQ(r.error().code, errc::insufficient_funds);
        }
      });
      auto r = s.purchase(ticket, PurchaseRequest{"bottle", index, key});
      // Joined before the result is counted, so no resend is still running when the balance is
      // read or the next grant is made.
      again.join();
      if (r) {
        ++bought;
      } else {
        EXPECT_EQ(r.error().code, errc::insufficient_funds);
        ++refused;
      }
    };
    std::thread one([&] { buy(a, first, "a-" + std::to_string(round)); });
    std::thread two([&] { buy(b_ticket, second, "b-" + std::to_string(round)); });
    one.join();
    two.join();
    // Exactly one device wins, whichever comes first. The balance of 0 shows that neither the
    // loser nor a resend was charged as well.
    EXPECT_EQ(bought.load(), 1);
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(bench->balance(a), 0);
    // Read through the first device's ticket, yet it includes what the other bought: one new item
    // per round.
    EXPECT_EQ(bench->owned(a).size(), size_t(round + 1));
  }
  bench->expect_books_balance();
  // Only SQLite leaves a file that the separate backend program can open. It must reach the same
  // verdict, with one item for each of the 20 rounds.
  if (GetParam() == "sqlite") {
    std::string said;
    EXPECT_EQ(backend_test::run_backend_program("--db 'sqlite:" + bench->path + "' check --policy",
                                                &said),
              0)
        << said;
    EXPECT_NE(said.find("20 items"), std::string::npos) << said;
  }
}

TEST_P(Accounts, TheProgressRecordMergesTwoDevicesWithoutLosingEither) {
  Service& s = *bench->service;
  const std::string a = bench->login("left");
  // Each device played offline from the same start and sends its own view.
  const json from_a = {
      {"stocks", {{"hints", {{"dev-a", {6, 2}}}}, {"tubes", {{"dev-a", {0, 1}}}}}},
      {"quests", {2, 1, 0}},
      {"achievements", json::array({1})},
      {"daily", {{"lastReward", 2}, {"claimed", 2}, {"time", "t-a"}, {"at", 2000}}},
      {"skin", {{"value", 3}, {"at", 1000}}}};
  const json from_b = {
      {"stocks", {{"hints", {{"dev-b", {1, 0}}}}}},
      {"quests", {0, 2, 0, 1}},
      {"achievements", {0, 1}},
      {"daily", {{"lastReward", 1}, {"claimed", 1}, {"time", "t-b"}, {"at", 1500}}},
      {"skin", {{"value", 5}, {"at", 1200}}},
      {"background", {{"value", 1}, {"at", 5}}}};
  auto first = s.save_progress(a, from_a.dump());
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first.value().version, 1);
  auto second = s.save_progress(a, from_b.dump());
  ASSERT_TRUE(second.ok()) << second.error().message;
  // The second record brings something new, so the version rises from 1 to 2.
  EXPECT_EQ(second.value().version, 2);
  const json merged = json::parse(second.value().json);
  // Each position keeps its higher value, and the longer list sets the length: 2,1,0 and 0,2,0,1
  // give 2,2,0,1.
  EXPECT_EQ(merged["quests"], json({2, 2, 0, 1}));
  EXPECT_EQ(merged["achievements"], json({1, 1}));
  // The later time wins as a whole: 2000 beats 1500 for the daily reward, and below 1200 beats
  // 1000 for the skin, although it arrived second in one case and first in the other.
  EXPECT_EQ(merged["daily"]["time"], "t-a");
  EXPECT_EQ(merged["skin"]["value"], 5);
  EXPECT_EQ(merged["background"]["value"], 1);
  // The start of 3 counts once, not once per device: 3 + 6 - 2 + 1 = 8 hints. For tubes only the
  // first device has counts: 3 + 0 - 1 = 2.
  EXPECT_EQ(progress::stock(merged, "hints", 3), 3 + 6 - 2 + 1);
  EXPECT_EQ(progress::stock(merged, "tubes", 3), 2);
  // Either order, and a record sent twice, end in the same record.
  json without_version = merged;
  // The service adds the version when it stores the record; merge() alone does not, so it is taken
  // out before the two are compared.
  without_version.erase("version");
  EXPECT_EQ(progress::merge(progress::merge(json::object(), from_b), from_a), without_version);
  auto again = s.save_progress(a, from_a.dump());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().version, 2);  // nothing new: no new version
  EXPECT_EQ(s.progress(a).value().json, second.value().json);
  // Ill-shaped records change nothing, nor may the record be written whole.
  for (const char* bad : {R"({"stocks":{"hints":{"x":[-1,0]}}})", R"({"coins":5})",
                          R"({"quests":"all"})", R"({"skin":{"value":1,"owned":true}})"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(s.save_progress(a, bad).error().code, errc::invalid_argument);
  }
  // The record lives under a user data key, but a client may not write that key directly, since
  // this would replace the record without a merge.
  EXPECT_FALSE(s.update_user_data(a, {{progress::user_data_key, "{}"}}, {}).ok());
  EXPECT_EQ(s.progress(a).value().version, 2);
}

TEST_P(Accounts, DevicesJoinByCodesAndEveryRefusalChangesNothing) {
  Service& s = *bench->service;
  std::string a = bench->login("device-a");
  const std::string b = bench->login("device-b");
  const std::string c = bench->login("device-c");
  ASSERT_TRUE(s.grant("device-a", "CN", 700).ok());
  // The level shown is one more than the LV balance: 29 gives level 30 in the preview, and a new
  // account with none gives level 1.
  ASSERT_TRUE(s.grant("device-a", "LV", 29).ok());
  ASSERT_TRUE(s.grant("device-b", "CN", 20).ok());
  auto code = s.make_code(a, code_kind::link);
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value().size(), 11u) << code.value();  // 10 characters of 5 bits, and a dash

  // B sees both progresses, then joins: A's is kept, B's own account is left.
  auto preview = s.preview_link(b, "device-b", code.value());
  ASSERT_TRUE(preview.ok()) << preview.error().message;
  EXPECT_EQ(preview.value().account_level, 30);
  EXPECT_EQ(preview.value().account_coins, 700);
  EXPECT_EQ(preview.value().device_level, 1);
  EXPECT_EQ(preview.value().device_coins, 20);
  EXPECT_FALSE(preview.value().same_account);
  // Typed as a person types it: lower case, no dash, O for 0.
  std::string typed;
  // Drops the dash, lowers the letters and turns 0 into o, so the test covers what the service
  // must forgive in typed codes.
  for (char ch : code.value())
    if (ch != '-') typed += char(ch == '0' ? 'o' : std::tolower(ch));
  auto joined = s.redeem_link(b, "device-b", typed);
  ASSERT_TRUE(joined.ok()) << joined.error().message;
  // The ticket that comes back belongs to the joined account, so it shows 700 and not the 20 of
  // the account left behind.
  EXPECT_EQ(bench->balance(joined.value().ticket), 700);
  EXPECT_EQ(bench->devices(a), (std::vector<std::string>{"device-a", "device-b"}));
  // Its reply lost, B sends it again: answered again, not refused as used.
  EXPECT_TRUE(s.redeem_link(b, "device-b", code.value()).ok());
  // With false the login may not make an account, so success proves that the device is linked; the
  // player must then be the same as for device-a.
  auto b_login = s.login("device-b", false);
  ASSERT_TRUE(b_login.ok());
  EXPECT_EQ(b_login.value().profile.player_id,
            s.login("device-a", false).value().profile.player_id);

  struct Refusal {
    const char* what;
    // Stored as a function, so each attempt runs inside the loop, after the checks on the one
    // before it.
    std::function<Status()> attempt;
    const char* code;
  };
  const std::string c_ticket = c;
  // Filled in by the attempts below, which capture them by reference. The database check at the
  // end of the test reads them again.
  std::string expired_code, d_code;
  const std::string d = bench->login("device-d");
  // The order matters: the clock moves in the second attempt, and the code made for device-d in
  // the fourth is used again in the fifth.
  const std::vector<Refusal> refusals = {
      {"a used code, by another device",
       [&] { return status_of(s.redeem_link(c_ticket, "device-c", code.value())); },
       errc::invalid_code},
      {"an expired code",
       [&]() -> Status {
         expired_code = s.make_code(a, code_kind::link).value();
         // One millisecond beyond the lifetime, so the code is refused for its age and not because
         // it was used.
         bench->clock.now->fetch_add(link_code_lifetime_ms + 1);
         return status_of(s.redeem_link(c_ticket, "device-c", expired_code));
       },
       errc::invalid_code},
      {"a guess",
       [&]() -> Status { return status_of(s.preview_link(c_ticket, "device-c", "ABCDE-FGHJK")); },
       errc::invalid_code},
      {"a device of an account with other devices",
       [&]() -> Status {
         // The code itself is good. The refusal comes from device-b, which shares an account with
         // device-a and may not simply move on to a third one.
         d_code = s.make_code(d, code_kind::link).value();
         return status_of(s.redeem_link(joined.value().ticket, "device-b", d_code));
       },
       errc::device_linked_elsewhere},
      {"another device's identifier",
       [&]() -> Status { return status_of(s.redeem_link(c_ticket, "device-a", d_code)); },
       errc::invalid_argument},
      {"the last device of an account", [&] { return s.unlink(d, "device-d"); }, errc::last_way_in},
      {"a device of another account", [&] { return s.unlink(a, "device-c"); }, errc::not_found},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    Status result = r.attempt();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, r.code) << result.error().message;
    // After each refusal the three accounts must have the same devices as before, and the coins
    // must not have moved.
    EXPECT_EQ(bench->devices(a), (std::vector<std::string>{"device-a", "device-b"}));
    EXPECT_EQ(bench->devices(c), std::vector<std::string>{"device-c"});
    EXPECT_EQ(bench->devices(d), std::vector<std::string>{"device-d"});
    EXPECT_EQ(bench->balance(a), 700);
  }

  // A recovery code: long, lasting, replaced by the next one.
  auto recovery = s.make_code(a, code_kind::recovery);
  ASSERT_TRUE(recovery.ok());
  // 28 characters and the 6 dashes between their groups make 34.
  EXPECT_EQ(recovery.value().size(), 34u) << recovery.value();  // 28 characters: 140 bits
  // Thirty days is far beyond the life of a link code, yet the recovery code must still work
  // afterwards.
  bench->clock.now->fetch_add(30LL * 24 * 3600 * 1000);
  a = bench->login("device-a");  // its ticket expired meanwhile
  const std::string e = bench->login("device-e");
  const std::string e_ticket = s.redeem_link(e, "device-e", recovery.value()).value().ticket;
  EXPECT_EQ(bench->balance(e_ticket), 700);
  // Making a new recovery code is what ends the earlier one, which device-f then tries in vain.
  ASSERT_TRUE(s.make_code(a, code_kind::recovery).ok());
  const std::string f = bench->login("device-f");
  EXPECT_EQ(s.redeem_link(f, "device-f", recovery.value()).error().code, errc::invalid_code);

  // Unlinked, B goes back to the account it made, with what it held there.
  ASSERT_TRUE(s.unlink(a, "device-b").ok());
  // Joining did not merge or delete the account that device-b had made, so its 20 coins are there
  // again.
  EXPECT_EQ(bench->balance(bench->login("device-b")), 20);
  EXPECT_EQ(bench->devices(a), (std::vector<std::string>{"device-a", "device-e"}));
  ASSERT_TRUE(s.operator_unlink("device-e").ok());
  // With device-e gone, device-a is the account's last device, and not even the operator may
  // remove that one.
  EXPECT_EQ(s.operator_unlink("device-a").error().code, errc::last_way_in);
  std::vector<std::string> actions;
  const auto events = s.player_account_events("device-a");
  for (const AccountEvent& event : events.value())
    actions.push_back(event.action + " " + event.custom_id);
  // Events about codes name no device, hence the space at the end. The refused attempts and the
  // repeated redeem leave no entry, and the code of device-d belongs to another account's history.
  EXPECT_EQ(actions, (std::vector<std::string>{"link code ", "link device-b", "link code ",
                                               "recovery code ", "link device-e", "recovery code ",
                                               "unlink device-b", "unlink device-e"}));
  bench->expect_books_balance();

  // The database holds no code a thief could type in.
  if (GetParam() == "sqlite") {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(bench->path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT hash FROM codes", -1, &stmt, nullptr);
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const std::string hash = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      ++rows;
      // Codes are compared without their dashes, because a stored copy might have dropped them.
      for (const std::string& plain : {code.value(), expired_code, d_code, recovery.value()}) {
        std::string bare;
        for (char ch : plain)
          if (ch != '-') bare += ch;
        EXPECT_EQ(hash.find(bare), std::string::npos);
      }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // Guards the loop above: an empty table or a failed query would run no comparison and pass
    // unnoticed.
    EXPECT_GT(rows, 0);
  }
}

// Each test runs once per engine, and the engine's name becomes part of the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, Accounts, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// Guessing codes from many addresses: the attempts end in 429 with Retry-After
// long before a 50-bit code could be found, and nothing is linked.
TEST(AccountsOverHttp, GuessingCodesFromFiftyAddressesEndsIn429AndLinksNothing) {
  TempDir dir;
  FakeClock clock;
  ServiceConfig config;
  // The limits on logins and new accounts are lifted, because the helper logs in more than fifty
  // players in a row. The limits on codes keep their defaults; they are what is tested.
  config.rates.logins_per_address = {};
  config.rates.logins_per_player = {};
  config.rates.creations_per_address = {};
  ServerOptions options;
  // The server believes X-Forwarded-For only from a trusted proxy. Naming the local machine as one
  // lets a single client appear under many addresses.
  options.trusted_proxies = {"127.0.0.1"};
  TestServer server("sqlite:" + dir.path() + "/db.sqlite", config, clock.clock(), nullptr, options);
  const std::string owner = server.login("owner");
  const json made = server.request("POST", "/v1/links/code", owner, R"({"kind":"link"})").body;
  ASSERT_TRUE(made.contains("code")) << made.dump();
  EXPECT_EQ(made["expiresInSeconds"], 900);

  httplib::Client client("127.0.0.1", server.port());
  // One open connection, sending without delay, keeps ten thousand small requests quick.
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  auto post = [&](const std::string& from, const std::string& path, const std::string& ticket,
                  const json& body) {
    httplib::Headers headers = {{"X-Forwarded-For", from}, {"Authorization", "Bearer " + ticket}};
    return client.Post(path, headers, body.dump(), "application/json");
  };
  std::vector<std::string> addresses, tickets;
  for (int i = 0; i < 50; ++i) {
    addresses.push_back("198.51.100." + std::to_string(i + 1));
    tickets.push_back(server.login("guesser-" + std::to_string(i)));
  }
  // Half the tries from each address's own account, half from one account at every address.
  const std::string roaming = server.login("roaming-guesser");
  int limited = 0, wrong = 0, other = 0;
  // Pads the number with zeros to the ten characters of a code: 42 becomes 0000000042, so no guess
  // is repeated.
  auto guess = [](int n) {
    std::string code = "0000000000" + std::to_string(n);
    return code.substr(code.size() - 10);
  };
  for (int n = 0; n < 10000; ++n) {
    const int who = n % 50;
    const std::string& ticket = n % 2 ? roaming : tickets[size_t(who)];
    const std::string custom_id = n % 2 ? "roaming-guesser" : "guesser-" + std::to_string(who);
    // Of every four requests two redeem and two preview. A preview also tells a right code from a
    // wrong one, so it has to count against the limit as well.
    auto reply = post(addresses[size_t(who)], n % 4 < 2 ? "/v1/links/redeem" : "/v1/links/preview",
                      ticket, {{"customId", custom_id}, {"code", guess(n)}});
    ASSERT_TRUE(reply);
    // A 429 means the code was not looked at, a 403 that it was checked and found wrong. Anything
    // else, a success included, lands in other and fails the test.
    if (reply->status == 429) {
      ++limited;
      EXPECT_TRUE(reply->has_header("Retry-After"));
    } else if (reply->status == 403) {
      ++wrong;
    } else {
      ++other;
    }
  }
  EXPECT_EQ(other, 0);
  EXPECT_EQ(limited + wrong, 10000);
  // Ten a minute per address and per account, and the clock stood still.
  EXPECT_LE(wrong, 50 * 10);
  EXPECT_GE(limited, 9500);
  const json links = server.request("GET", "/v1/links", owner).body;
  // The one link is the owner's own device.
  EXPECT_EQ(links["links"].size(), 1u) << links.dump();
  // The owner's real code still works from a device and address that did not guess.
  const std::string mine = server.login("owners-tablet");
  // A fresh address and a fresh account have their full allowance left, and the code has not aged,
  // so the limits on the guessers do not shut out the owner.
  auto joined = post("203.0.113.9", "/v1/links/redeem", mine,
                     {{"customId", "owners-tablet"}, {"code", made["code"]}});
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->status, 200) << joined->body;
  EXPECT_EQ(server.request("GET", "/v1/links", owner).body["links"].size(), 2u);
}

}  // namespace
