// The backend component against a recording client: what it sends, when it
// sends nothing, and how each reply changes the mirrors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/platform/platform.h"
#include "fake_backend_client.h"
#include "services/PlayfabManager.h"
#include "services/coin_milestones.h"
#include "shared/pref_keys.h"

namespace {

using decant::PlayerCountryTier;
using decant::PlayfabBlocker;
using decant::PlayfabManager;
using services_test::FakeBackendClient;

constexpr const char* kTiers =
    R"({"Tier1":{"US":"United States","GB":"x"},"Tier2":{"US":"again","DE":"x"},"Tier3":{"IN":"x"}})";
constexpr const char* kBlockers =
    R"({"tier1Blocker":[{"levelToBlock":20,"coinNeed":500}],)"
    R"("tier2Blocker":[{"levelToBlock":25,"coinNeed":400}],)"
    R"("tier3Blocker":[{"levelToBlock":30,"coinNeed":300},{"levelToBlock":60,"coinNeed":800}]})";
constexpr const char* kAchievements =
    R"({"tier1Achievements":[{"Achievement":0,"coinNeed":10,"levelNeed":1}],)"
    R"("tier3Achievements":[{"Achievement":0,"coinNeed":30,"levelNeed":3},)"
    R"({"Achievement":1,"coinNeed":60,"levelNeed":6}]})";

backend::LoginReply login_from(std::string country) {
  backend::LoginReply reply;
  if (!country.empty()) reply.profile.locations.push_back({country, 1});
  return reply;
}

bool log_has(const std::vector<engine::log::Line>& lines, const std::string& text) {
  for (const auto& line : lines)
    if (line.message == text) return true;
  return false;
}

class PlayfabManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::log::clear_recent();
    manager.use_client(&client);
    manager.awake();
    milestones_heard_ =
        decant::coin_milestones().connect([this](int32_t coins) { milestones.push_back(coins); });
  }
  void TearDown() override {
    milestones_heard_.disconnect();
    manager.on_destroy();
  }

  // Logs in and answers nothing of the five refreshes; the request log is cleared.
  void log_in(std::string country = "") {
    manager.Login();
    ASSERT_TRUE(client.answer("login", login_from(country)));
    client.requests.clear();
  }

  engine::PlatformDoubles doubles;
  engine::ScopedPlatform platform{doubles.view()};
  FakeBackendClient client;
  PlayfabManager manager;
  std::vector<int32_t> milestones;
  engine::Connection milestones_heard_;
};

TEST_F(PlayfabManagerTest, LoginUsesTheDeviceIdentifierThenSendsItsRefreshesAtOnce) {
  doubles.device.set("feedfacefeedfacefeedfacefeedface", "com.decant.game");
  manager.Login();
  ASSERT_EQ(client.requests.size(), 1u);
  EXPECT_EQ(client.requests[0].kind, "login");
  EXPECT_EQ(client.requests[0].text, "feedfacefeedfacefeedfacefeedface");
  EXPECT_TRUE(client.requests[0].create);

  ASSERT_TRUE(client.answer("login", login_from("GB")));
  EXPECT_EQ(manager.playerCountryCode, "GB");
  const std::vector<std::string> expected = {
      "login", "inventory", "inventory", "get_user_data", "get_title_data", "time", "items",
      "progress"};
  EXPECT_EQ(client.kinds(), expected);
  // No key filter: every entry of the user data and the title data.
  EXPECT_TRUE(client.requests[3].keys.empty());
  EXPECT_TRUE(client.requests[4].keys.empty());

  // A later login without a known country keeps the one already known.
  backend::LoginReply no_code;
  no_code.profile.locations.push_back({"", 2});
  for (const auto& reply : {no_code, backend::LoginReply{}}) {
    manager.Login();
    ASSERT_TRUE(client.answer("login", reply));
    EXPECT_EQ(manager.playerCountryCode, "GB");
  }
}

TEST_F(PlayfabManagerTest, NothingIsSentOrChangedWhileNotLoggedIn) {
  const std::vector<std::function<void()>> operations = {
      [&] { manager.GetLevel(); },
      [&] { manager.GetVirtualCurrencies(); },
      [&] { manager.AddLevel(5); },
      [&] { manager.AddVirtualCurrency(100, "test"); },
      [&] { manager.SubtractVirtualCurrency(100, "test"); },
      [&] { manager.GetPlayerData(); },
      [&] { manager.SavePlayerData(7, "a", "b", true); },
      [&] { manager.GetTitleData(); },
      [&] { manager.GetCurrentTime(); },
  };
  for (const auto& operation : operations) operation();
  EXPECT_TRUE(client.requests.empty());
  EXPECT_EQ(manager.playerDetails, decant::PlayerDetails{});
  EXPECT_EQ(manager.userLevel, 0);

  // A failed login leaves the player logged out.
  manager.Login();
  ASSERT_TRUE(client.fail("login", {"unavailable", "backend down"}));
  manager.GetLevel();
  EXPECT_EQ(client.kinds(), std::vector<std::string>{"login"});
  EXPECT_TRUE(log_has(engine::log::take_recent(), "backend down"));
}

TEST_F(PlayfabManagerTest, AddLevelSendsOnlyTheStepAboveTheMirroredLevel) {
  log_in();
  for (int refresh = 0; refresh < 2; ++refresh)  // the level's and the coins'
    ASSERT_TRUE(client.answer("inventory", backend::Balances{{"CN", 0}, {"LV", 5}}));
  ASSERT_EQ(manager.userLevel, 5);
  client.requests.clear();

  manager.AddLevel(5);
  manager.AddLevel(3);
  manager.AddLevel(-2147483647 - 1);
  EXPECT_TRUE(client.requests.empty());

  // The backend takes a level one step at a time.
  manager.AddLevel(7);
  ASSERT_EQ(client.requests.size(), 2u);
  for (const auto& request : client.requests) {
    EXPECT_EQ(request.kind, "add");
    EXPECT_EQ(request.text, "LV");
    EXPECT_EQ(request.amount, 1);
  }
  EXPECT_EQ(manager.userLevel, 5);  // only the refresh moves the mirror
  manager.AddLevel(7);              // already on its way: nothing more
  EXPECT_EQ(client.requests.size(), 2u);

  ASSERT_TRUE(client.answer("add", int32_t{6}));
  ASSERT_TRUE(client.answer("add", int32_t{7}));
  ASSERT_TRUE(client.answer("inventory", backend::Balances{{"CN", 0}, {"LV", 6}}));
  ASSERT_TRUE(client.answer("inventory", backend::Balances{{"CN", 0}, {"LV", 7}}));
  EXPECT_EQ(manager.userLevel, 7);
}

// Play without the backend: after a restart with no answer the level last confirmed
// still holds, a level won then is queued as one step, and the queued step counts as
// reached until the backend takes it.
TEST_F(PlayfabManagerTest, TheConfirmedLevelOutlivesARestartAndQueuedStepsCountAsReached) {
  log_in();
  ASSERT_TRUE(client.answer("inventory", backend::Balances{{"CN", 40}, {"LV", 3}}));
  EXPECT_EQ(manager.reachedLevel(), 3);
  manager.on_destroy();

  // The restart: the backend cannot be reached.
  FakeBackendClient offline;
  PlayfabManager later;
  later.use_client(&offline);
  later.awake();
  EXPECT_EQ(later.userLevel, 0);  // the mirror waits for the backend
  EXPECT_EQ(later.reachedLevel(), 3);
  later.AddLevel(4);
  later.AddLevel(4);
  EXPECT_EQ(later.reachedLevel(), 4);
  EXPECT_EQ(later.grants()->pending("LV"), 1);
  EXPECT_TRUE(offline.requests.empty());

  // Back online: one step goes; its receipt keeps the level up until the refresh.
  later.Login();
  ASSERT_TRUE(offline.answer("login", login_from("")));
  ASSERT_EQ(offline.pending("add"), 1);
  ASSERT_TRUE(offline.answer("add", int32_t{4}));
  EXPECT_EQ(later.grants()->pending("LV"), 0);
  EXPECT_EQ(later.reachedLevel(), 4);
  // What the backend says wins, also when it is lower (another device, a reset).
  while (offline.pending("inventory") > 0)
    ASSERT_TRUE(offline.answer("inventory", backend::Balances{{"CN", 40}, {"LV", 2}}));
  EXPECT_EQ(later.reachedLevel(), 2);
  later.on_destroy();
  manager.awake();  // TearDown destroys it again
}

TEST_F(PlayfabManagerTest, ANewPlayerGetsTheDefaultRecordWrittenAndReadBack) {
  log_in();
  ASSERT_TRUE(client.answer("get_user_data", backend::StringMap{{"other", "x"}}));
  ASSERT_EQ(client.requests.size(), 1u);
  EXPECT_EQ(client.requests[0].kind, "update_user_data");
  const std::string defaults =
      R"({"lastReward":0,"lastRewardTime":"","lastWithdrawRequestTime":"","specialPass":false})";
  EXPECT_EQ(client.requests[0].set, (backend::StringMap{{"playerDetails", defaults}}));

  ASSERT_TRUE(client.answer("update_user_data", backend::Done{}));
  EXPECT_EQ(client.kinds(), (std::vector<std::string>{"update_user_data", "get_user_data"}));
  ASSERT_TRUE(client.answer("get_user_data", backend::StringMap{{"playerDetails", defaults}}));
  EXPECT_EQ(manager.playerDetails, decant::PlayerDetails{});
  EXPECT_EQ(client.requests.size(), 2u);  // nothing more once the record is there
}

TEST_F(PlayfabManagerTest, StoredRecordsReadWithDefaultsForMissingMembers) {
  log_in();
  manager.GetPlayerData();
  ASSERT_TRUE(client.answer("get_user_data",
                            backend::StringMap{{"playerDetails", R"({"specialPass":true})"}}));
  EXPECT_EQ(manager.playerDetails.lastReward, 0);
  EXPECT_EQ(manager.playerDetails.lastRewardTime, "");
  EXPECT_EQ(manager.playerDetails.lastWithdrawRequestTime, "");
  EXPECT_TRUE(manager.playerDetails.specialPass);

  // A record that cannot be read is kept on the backend, not overwritten.
  manager.GetPlayerData();
  client.requests.clear();
  ASSERT_TRUE(client.answer("get_user_data", backend::StringMap{{"playerDetails", "{broken"}}));
  EXPECT_TRUE(client.requests.empty());
  EXPECT_TRUE(manager.playerDetails.specialPass);
}

TEST_F(PlayfabManagerTest, SavePlayerDataWritesTheMirrorAtOnceInMemberOrder) {
  log_in();
  manager.SavePlayerData(3, "2024-03-05T07:04:09.045Z", "", true);
  EXPECT_EQ(manager.playerDetails.lastReward, 3);
  ASSERT_EQ(client.requests.size(), 1u);
  EXPECT_EQ(client.requests[0].set.at("playerDetails"),
            R"({"lastReward":3,"lastRewardTime":"2024-03-05T07:04:09.045Z",)"
            R"("lastWithdrawRequestTime":"","specialPass":true})");
}

TEST_F(PlayfabManagerTest, EveryCoinRefreshNotifiesLabelsAndMilestonesEvenWhenUnchanged) {
  log_in();
  std::vector<int32_t> first, second;
  engine::Connection first_label =
      manager.onCurrencyUpdated.connect([&](int32_t c) { first.push_back(c); });
  manager.onCurrencyUpdated.connect([&](int32_t c) { second.push_back(c); });

  ASSERT_TRUE(client.answer("inventory", backend::Balances{{"LV", 1}}));  // the level refresh
  ASSERT_TRUE(client.answer("inventory", backend::Balances{{"CN", 250}, {"LV", 1}}));
  EXPECT_EQ(manager.userCoins, 250);
  manager.GetVirtualCurrencies();
  ASSERT_TRUE(client.answer("inventory", backend::Balances{{"CN", 250}, {"LV", 1}}));
  // A reply without "CN" leaves the balance and still tells everyone.
  manager.GetVirtualCurrencies();
  ASSERT_TRUE(client.answer("inventory", backend::Balances{{"LV", 1}}));

  EXPECT_EQ(first, (std::vector<int32_t>{250, 250, 250}));
  EXPECT_EQ(second, first);
  // The level refresh is not a coin refresh.
  EXPECT_EQ(milestones, (std::vector<int32_t>{250, 250, 250}));

  first_label.disconnect();
  manager.GetVirtualCurrencies();
  ASSERT_TRUE(client.answer("inventory", backend::Balances{{"CN", 90}}));
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(second.back(), 90);
}

TEST_F(PlayfabManagerTest, CoinChangesGoToTheBackendAndOnlyTheRefreshMovesTheMirror) {
  log_in();
  manager.AddVirtualCurrency(170, "test");
  manager.SubtractVirtualCurrency(40, "test");
  // Changes of one currency go in order: the subtraction waits for the grant before it.
  ASSERT_EQ(client.requests.size(), 1u);
  EXPECT_EQ(client.requests[0].kind, "add");
  EXPECT_EQ(client.requests[0].text, "CN");
  EXPECT_EQ(client.requests[0].amount, 170);

  ASSERT_TRUE(client.answer("add", int32_t{170}));
  EXPECT_EQ(manager.userCoins, 0);
  EXPECT_EQ(client.kinds(), (std::vector<std::string>{"add", "inventory", "subtract"}));
  EXPECT_EQ(client.requests[2].amount, 40);

  // A refused subtraction is logged, sends no refresh and leaves the mirror.
  client.requests.clear();
  ASSERT_TRUE(client.fail("subtract", {"insufficient_funds", "not enough CN"}));
  EXPECT_TRUE(client.requests.empty());
  EXPECT_TRUE(log_has(engine::log::take_recent(), "not enough CN"));
}

TEST_F(PlayfabManagerTest, APaymentCountsAgainstSpendingUntilARefreshSentAfterItsAnswerShowsIt) {
  log_in();
  while (client.answer("inventory", backend::Balances{{"CN", 500}, {"LV", 1}})) {
  }
  EXPECT_EQ(manager.spendable_coins(), 500);
  manager.SubtractVirtualCurrency(300, "test");
  EXPECT_EQ(manager.spendable_coins(), 200);  // on its way
  manager.GetVirtualCurrencies();              // a read sent before the payment lands
  ASSERT_TRUE(client.answer("subtract", int32_t{200}));
  EXPECT_EQ(manager.spendable_coins(), 200);  // acknowledged, not read yet
  ASSERT_TRUE(client.answer("inventory", backend::Balances{{"CN", 500}}));  // the stale read
  EXPECT_EQ(manager.userCoins, 500);
  EXPECT_EQ(manager.spendable_coins(), 200);
  ASSERT_TRUE(client.answer("inventory", backend::Balances{{"CN", 200}}));  // the read after it
  EXPECT_EQ(manager.userCoins, 200);
  EXPECT_EQ(manager.spendable_coins(), 200);
}

TEST_F(PlayfabManagerTest, NoLocationLeavesTheCountryEmptyAndGivesTierThreeLists) {
  log_in("");
  EXPECT_EQ(manager.playerCountryCode, "");
  ASSERT_TRUE(
      client.answer("get_title_data", backend::StringMap{{"Tiers", kTiers},
                                                         {"TierBlockers", kBlockers},
                                                         {"TierAchievements", kAchievements},
                                                         {"Unrelated", "not json at all"}}));
  EXPECT_EQ(manager.playerTier, PlayerCountryTier::None);
  EXPECT_EQ(manager.currentBlockers, (std::vector<PlayfabBlocker>{{30, 300}, {60, 800}}));
  EXPECT_EQ(manager.currentAchievements.size(), 2u);
  EXPECT_EQ(manager.currentAchievements[1], (decant::PlayfabAchievementsData{1, 60, 6}));
  EXPECT_EQ(manager.playfabBlocker.GetBlockersByTier(), manager.currentBlockers);
  EXPECT_EQ(manager.playfabAchievements.GetAchievementByTier(), manager.currentAchievements);
  EXPECT_TRUE(log_has(engine::log::take_recent(), "Title data received"));
}

TEST_F(PlayfabManagerTest, ATierOnePlayerGetsTierOneListsAndEmptyListsBlockNothing) {
  log_in("US");
  ASSERT_TRUE(
      client.answer("get_title_data", backend::StringMap{{"Tiers", kTiers},
                                                         {"TierBlockers", R"({"tier1Blocker":[]})"},
                                                         {"TierAchievements", kAchievements}}));
  EXPECT_EQ(manager.playerTier, PlayerCountryTier::Tier1);  // listed in Tier1 and Tier2
  EXPECT_TRUE(manager.currentBlockers.empty());
  EXPECT_EQ(manager.currentAchievements,
            (std::vector<decant::PlayfabAchievementsData>{{0, 10, 1}}));
}

TEST_F(PlayfabManagerTest, BlockersWithoutTiersUseTheTierOfTheEarlierReply) {
  log_in("DE");
  ASSERT_TRUE(client.answer("get_title_data", backend::StringMap{{"TierBlockers", kBlockers}}));
  EXPECT_EQ(manager.playerTier, PlayerCountryTier::None);
  EXPECT_EQ(manager.currentBlockers.size(), 2u);  // tier 3 on the first login

  manager.GetTitleData();
  ASSERT_TRUE(client.answer("get_title_data", backend::StringMap{{"Tiers", kTiers}}));
  EXPECT_EQ(manager.playerTier, PlayerCountryTier::Tier2);
  manager.GetTitleData();
  ASSERT_TRUE(client.answer("get_title_data", backend::StringMap{{"TierBlockers", kBlockers}}));
  EXPECT_EQ(manager.currentBlockers, (std::vector<PlayfabBlocker>{{25, 400}}));

  // An empty reply changes nothing.
  manager.GetTitleData();
  ASSERT_TRUE(client.answer("get_title_data", backend::StringMap{}));
  EXPECT_EQ(manager.playerTier, PlayerCountryTier::Tier2);
  EXPECT_EQ(manager.currentBlockers.size(), 1u);
}

TEST_F(PlayfabManagerTest, AnUnreadableEntryStopsTheReplyAtThatEntry) {
  log_in("US");
  struct Case {
    const char* name;
    backend::StringMap reply;
    PlayerCountryTier tier;
    size_t blockers;      // of the earlier tier-3 lists: 2
    size_t achievements;  // of the earlier tier-3 lists: 2
  };
  const std::vector<Case> cases = {
      {"bad Tiers: nothing changes",
       {{"Tiers", R"({"Tier1":["US"]})"}, {"TierBlockers", R"({"tier3Blocker":[]})"}},
       PlayerCountryTier::None,
       2,
       2},
      {"bad blockers: the tier stays set, the later entry is not read",
       {{"Tiers", kTiers},
        {"TierBlockers", R"({"tier1Blocker":[{"levelToBlock":"twenty"}]})"},
        {"TierAchievements", R"({"tier1Achievements":[]})"}},
       PlayerCountryTier::Tier1,
       2,
       2},
      {"bad achievements: tier and blockers stay set",
       {{"Tiers", kTiers}, {"TierBlockers", kBlockers}, {"TierAchievements", "[1,2"}},
       PlayerCountryTier::Tier1,
       1,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from tier-3 lists (no country match yet).
    manager.playerTier = PlayerCountryTier::None;
    manager.playfabTiers = {};
    manager.currentBlockers = {{30, 300}, {60, 800}};
    manager.currentAchievements = {{0, 30, 3}, {1, 60, 6}};
    engine::log::clear_recent();

    manager.GetTitleData();
    ASSERT_TRUE(client.answer("get_title_data", c.reply));
    EXPECT_EQ(manager.playerTier, c.tier);
    EXPECT_EQ(manager.currentBlockers.size(), c.blockers);
    EXPECT_EQ(manager.currentAchievements.size(), c.achievements);
    EXPECT_FALSE(log_has(engine::log::take_recent(), "Title data received"));
  }
}

TEST_F(PlayfabManagerTest, ServerTimeIsKeptAsTextAndAFailureKeepsIt) {
  log_in();
  ASSERT_TRUE(client.answer("time", backend::ServerTime{1709622249045, "ignored"}));
  EXPECT_EQ(manager.currentServerTime, "2024-03-05T07:04:09.045Z");

  engine::log::clear_recent();
  manager.GetCurrentTime();
  ASSERT_TRUE(client.fail("time", {"unavailable", "connection refused"}));
  EXPECT_EQ(manager.currentServerTime, "2024-03-05T07:04:09.045Z");
  const auto lines = engine::log::take_recent();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, engine::log::Level::error);
  EXPECT_EQ(lines[0].message.rfind("There was a problem getting the time. Error: ", 0), 0u);
  EXPECT_NE(lines[0].message.find("connection refused"), std::string::npos);
}

TEST_F(PlayfabManagerTest, FailedRefreshesAreLoggedAndLeaveTheMirrors) {
  log_in();
  ASSERT_TRUE(client.answer("inventory", backend::Balances{{"CN", 12}, {"LV", 4}}));
  ASSERT_TRUE(client.answer("inventory", backend::Balances{{"CN", 12}, {"LV", 4}}));
  for (const char* kind : {"get_user_data", "get_title_data"}) {
    ASSERT_TRUE(client.fail(kind, {"storage_error", std::string("failed ") + kind}));
  }
  manager.GetLevel();
  ASSERT_TRUE(client.fail("inventory", {"invalid_ticket", "ticket expired"}));
  EXPECT_EQ(manager.userLevel, 4);
  EXPECT_EQ(manager.userCoins, 12);
  const auto lines = engine::log::take_recent();
  for (const char* text : {"failed get_user_data", "failed get_title_data", "ticket expired"})
    EXPECT_TRUE(log_has(lines, text)) << text;
  EXPECT_EQ(client.pending("update_user_data"), 0);  // a failed read writes no defaults
}

TEST(PlayfabManagerLifetime, RepliesAfterTheComponentIsGoneAreDropped) {
  engine::PlatformDoubles doubles;
  engine::ScopedPlatform platform{doubles.view()};
  FakeBackendClient client;
  {
    PlayfabManager manager;
    manager.use_client(&client);
    manager.awake();
    manager.Login();
    ASSERT_TRUE(client.answer("login", backend::LoginReply{}));
    manager.on_destroy();
  }
  EXPECT_EQ(PlayfabManager::instance, nullptr);
  EXPECT_TRUE(client.answer("inventory", backend::Balances{{"CN", 5}}));
  EXPECT_TRUE(client.answer("get_user_data", backend::StringMap{}));
  EXPECT_TRUE(client.answer("time", backend::ServerTime{}));
}

// A coin label that goes while the balance is being told (its screen unloads in the
// middle) is not called, and one that arrives then waits for the next refresh.
TEST_F(PlayfabManagerTest, ALabelLeavingDuringTheCoinCallIsNotCalledAndANewOneWaits) {
  log_in();
  std::vector<std::string> calls;
  engine::Connection second;
  manager.onCurrencyUpdated.connect([&](int32_t) {
    calls.push_back("first");
    second.disconnect();
    manager.onCurrencyUpdated.connect([&](int32_t) { calls.push_back("late"); });
  });
  second = manager.onCurrencyUpdated.connect([&](int32_t) { calls.push_back("second"); });
  ASSERT_TRUE(client.answer("inventory", backend::Balances{{"LV", 1}}));
  ASSERT_TRUE(client.answer("inventory", backend::Balances{{"CN", 5}}));
  EXPECT_EQ(calls, std::vector<std::string>{"first"});
  EXPECT_EQ(manager.onCurrencyUpdated.size(), 2u);
}

}  // namespace

// Joining another device's account: refused while this device's own changes are on
// their way (they belong to the account it leaves); a refused code changes nothing;
// a joined account makes the device forget what it held of the one it left, keep its
// settings, and refresh every mirror from the joined one.
TEST_F(PlayfabManagerTest, JoiningAnotherAccountForgetsTheDevicesProgressAndRefreshesIt) {
  namespace keys = decant::keys;
  log_in();
  auto& prefs = doubles.prefs;
  prefs.set_int(keys::hintpref, 9);
  prefs.set_int(keys::QuestCompleted(0), 2);
  prefs.set_string(keys::bottlelockfile, "11000000000");
  prefs.set_int(keys::confirmedLevel, 12);
  prefs.set_int(keys::musicvalue, 0);
  prefs.set_string(keys::languagevalue, "de");

  std::vector<backend::Status> told;
  auto note = [&](const backend::Status& s) { told.push_back(s); };
  // The login's progress record is still out.
  manager.RedeemLink("ABCDE12345", note);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].error().code, decant::progress_unsent);
  ASSERT_TRUE(client.answer("progress", backend::ProgressRecord{1, "{}"}));
  manager.AddVirtualCurrency(5, "test");
  manager.RedeemLink("ABCDE12345", note);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].error().code, decant::progress_unsent) << "a grant waits in the queue";
  ASSERT_TRUE(client.answer("add", backend::CurrencyReceipt{5, false, ""}));
  client.requests.clear();

  manager.RedeemLink("ABCDE12345", note);
  ASSERT_EQ(client.pending("redeem_link"), 1);
  ASSERT_TRUE(client.fail("redeem_link", backend::Error{backend::errc::invalid_code, "no", 0}));
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[2].error().code, backend::errc::invalid_code);
  EXPECT_EQ(prefs.get_int(keys::hintpref, 3), 9) << "a refused code changed the device";

  client.requests.clear();
  manager.RedeemLink("ABCDE12345", note);
  ASSERT_TRUE(client.answer("redeem_link", backend::LoginReply{}));
  ASSERT_EQ(told.size(), 4u);
  EXPECT_TRUE(told[3].ok());
  for (const char* key : {keys::hintpref, keys::bottlelockfile, keys::confirmedLevel})
    EXPECT_FALSE(prefs.has_key(key)) << key;
  EXPECT_FALSE(prefs.has_key(keys::QuestCompleted(0)));
  EXPECT_EQ(prefs.get_int(keys::musicvalue, 1), 0);
  EXPECT_EQ(prefs.get_string(keys::languagevalue, ""), "de");
  for (const char* kind : {"inventory", "get_user_data", "get_title_data", "time", "items",
                           "progress"})
    EXPECT_GE(client.pending(kind), 1) << kind << " is not refreshed from the joined account";
}
