// Daily rewards on the device clock, driven by headless scripts on a screen that
// holds the real panel, the backend component and the advertising component.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "driver/driver.h"
#include "engine/log.h"
#include "host/game_host.h"
#include "rewards/DailyRewards.h"
#include "rewards/round_trip_time.h"
#include "shared/backend_client_factory.h"

namespace {

namespace fs = std::filesystem;

// Each test runs the game host on its own scratch folder, so no stored preference or claim carries
// over. Scripts act through a driver on host_, and the checks then read preferences or backend
// balances from that same host.
class DailyRewardsScript : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Parameterised tests have a slash in their name, as in
    // CountdownAndNextDayFollowTheDeviceClock/LastDayWrapsToDayOne. Left in, it would turn the
    // folder name into two nested folders.
    for (char& ch : name)
      if (ch == '/') ch = '_';
    root_ = fs::temp_directory_path() / ("decant-daily-" + name);
    // A run that was cut short can leave its folder behind. Its old links would make
    // create_symlink fail, and its player data would bring back earlier claims.
    fs::remove_all(root_);
    // The game's data with one extra screen: links to every folder but screens.
    fs::create_directories(root_ / "game");
    for (const auto& entry : fs::directory_iterator(DECANT_DATA_DIR))
      if (entry.path().filename() != "screens")
        fs::create_symlink(entry.path(), root_ / "game" / entry.path().filename());
    // The loop above skipped "screens" so that this link can take the name; it is what lets the
    // scripts open RewardsTest.
    fs::create_directory_symlink(fs::path(REWARDS_FIXTURES) / "screens",
                                 root_ / "game" / "screens");
    host::HostOptions options;
    options.data_dir = root_ / "player";
    options.game_data_dir = root_ / "game";
    options.headless = true;
    options.seed = 5;
    // No screen may open by itself: the scripts set the clock and the stored preferences first,
    // and the panel must start after that.
    options.load_first_screen = false;
    ASSERT_TRUE(host_.start(options)) << host_.error();
  }
  void TearDown() override {
    // Pending work is flushed before the folder goes. The removal takes an error code instead of
    // throwing, so a late save cannot fail a test that has passed.
    host_.flush();
    std::error_code ignored;  // the host may still be saving; the folder is scratch
    fs::remove_all(root_, ignored);
  }

  // Each call makes a new driver on the same host, so a later script continues the game where the
  // last one stopped. The assertion leaves only this helper: after a failed script the test is
  // marked failed but its next lines still run.
  void run(const std::string& script) {
    std::ostringstream out, err;
    driver::Driver driver(host_, out, err);
    ASSERT_EQ(driver.run_script(script), driver::kScriptOk) << err.str() << out.str();
  }
  // A missing key reads as -1, which no reward day uses, so "never stored" differs from a stored
  // 0.
  int pref(const std::string& key) { return host_.prefs().get_int(key, -1); }
  // The coin balance as the embedded backend holds it, not the game's mirror.
  int backend_coins() {
    // Negative results tell the failures apart: -1 for no client or no login, -2 for a refused
    // request, -3 for no answer within 600 frames. A test should check for a value of at least 0
    // before comparing balances.
    backend::Client* client = decant::game_backend();
    if (!client || !client->logged_in()) return -1;
    std::optional<int> coins;
    client->get_inventory(
        [&coins](backend::Result<backend::Balances> r) { coins = r ? r.value()["CN"] : -2; });
    // The answer comes through the callback, so the game is stepped a frame at a time until it has
    // arrived.
    for (int i = 0; i < 600 && !coins; ++i) run("frames 1\n");
    return coins.value_or(-3);
  }

  // The clock is set before the screen opens, so the panel already sees 10:00 on 2 January when it
  // starts. Scripts that need stored claims must put their pref lines in front of this text.
  static constexpr const char* kOpen =
      "clock 2025-01-02T10:00:00Z\nscreen RewardsTest\nframes 30\n";
  static constexpr const char* kTime = "Canvas/DailyRewards/Box/TimeDue";
  static constexpr const char* kClaim = "Canvas/DailyRewards/Box/Claim";

  fs::path root_;
  host::GameHost host_;
};

// Nothing is stored beforehand, which makes this a first run. The wait of 2 seconds gives the
// advertisement time to load before the tap, and the wait of 5 lets it play out and pay.
TEST_F(DailyRewardsScript, FirstRunClaimsDayOneThroughAWatchedAdvertisement) {
  run(std::string(kOpen) + "expect " + kTime + " text You can claim your reward!\n" +
      "ads fill\nwait 2\ntap " + kClaim + "\nwait 5\n" + "expect " + kClaim + " active false\n");
  EXPECT_EQ(pref("LastReward"), 1);
  EXPECT_EQ(pref("ClaimedRewards"), 1);
  const std::string stored = host_.prefs().get_string("LastRewardTime");
  // Only the date and hour are compared, because the clock has moved some seconds past 10:00:00 by
  // the time of the claim.
  EXPECT_EQ(stored.substr(0, 14), "2025-01-02T10:");
  // The expected length is 33 characters: 19 for date and time, 8 for the point with seven digits,
  // 6 for the offset.
  EXPECT_EQ(stored.size(), std::string("2025-01-02T10:00:00.0000000+00:00").size()) << stored;
  EXPECT_EQ(stored.substr(stored.size() - 6), "+00:00");
}

// One row gives the last claimed day, the time now and what the panel must show. A claimable_day
// of 0 means that no cell is checked.
struct ClockCase {
  const char* name;
  int last_day;
  const char* now;
  const char* expected_text;  // nullptr: a reward is claimable
  int claimable_day;
};

class DailyRewardsClock : public DailyRewardsScript,
                          public ::testing::WithParamInterface<ClockCase> {};

// Day 3 was claimed at 2025-01-01 10:00 (or the last day, 9).
TEST_P(DailyRewardsClock, CountdownAndNextDayFollowTheDeviceClock) {
  const ClockCase& c = GetParam();
  // The stored claim comes before the clock and the screen, since the panel must find it at its
  // start. Only one frame is run, so a countdown can be compared to the exact second.
  std::string script = "pref LastReward " + std::to_string(c.last_day) +
                       "\npref-str LastRewardTime 2025-01-01T10:00:00.0000000+00:00\n"
                       "clock " +
                       std::string(c.now) + "\nscreen RewardsTest\nframes 1\n";
  // The text and the claim button are checked together: a countdown must hide the button, and a
  // claimable reward must show it.
  if (c.expected_text)
    script += "expect " + std::string(kTime) + " text " + c.expected_text + "\nexpect " + kClaim +
              " active false\n";
  else
    script += "expect " + std::string(kTime) + " text You can claim your reward!\nexpect " +
              kClaim + " active true\n";
  run(script);
  if (c.claimable_day) {
    // The cell of the claimable day is lit.
    std::ostringstream out, err;
    driver::Driver driver(host_, out, err);
    ASSERT_EQ(driver.run_script("expect Canvas/DailyRewards/Box/Days/Day" +
                                std::to_string(c.claimable_day) + " sprite cell_on\n"),
              driver::kScriptOk)
        << err.str();
  }
}

// The gap to the stored claim decides the day. Just under 24 hours still counts down, 24 hours
// opens day 4, and 48 hours starts again at day 1. The day 9 row has a gap of 34 hours, short of
// 48, so its return to day 1 comes from the end of the list and not from lateness. A gap of minus
// 24 hours opens day 4 as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, DailyRewardsClock,
    ::testing::Values(
        // The first frame drawn is one fixed step later: 09:59:01.
        ClockCase{"OneSecondShortOfADay", 3, "2025-01-02T09:59:00.984Z",
                  "Come back in <color=red> 00:00:59 </color> for your next reward", 0},
        ClockCase{"TwentyFourHoursOpenDayFour", 3, "2025-01-02T10:00:00Z", nullptr, 4},
        ClockCase{"FortyEightHoursRestartAtDayOne", 3, "2025-01-03T10:00:00Z", nullptr, 1},
        ClockCase{"LastDayWrapsToDayOne", 9, "2025-01-02T20:00:00Z", nullptr, 1},
        ClockCase{"ClockSetBackADayCountsAsADay", 3, "2024-12-31T10:00:00Z", nullptr, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The stored claim is exactly 24 hours older than the clock in kOpen, so day 2 is followed by day
// 3. ClaimedRewards is not set beforehand and still ends at 3: it takes the day's number, where a
// count of the claims made here would give 1.
TEST_F(DailyRewardsScript, AClaimOfDayThreeCreditsItsAmountAndStoresTheDay) {
  run("pref LastReward 2\npref-str LastRewardTime 2025-01-01T10:00:00.0000000+00:00\n" +
      std::string(kOpen) + "ads fill\nwait 2\ntap " + kClaim + "\nwait 5\nexpect " + kClaim +
      " active false\n");
  EXPECT_EQ(pref("LastReward"), 3);
  EXPECT_EQ(pref("ClaimedRewards"), 3);
}

TEST_F(DailyRewardsScript, AnEarlyClosedAdvertisementClaimsNothingAndAWatchedOneClaims) {
  run(std::string(kOpen) + "ads early-close\nwait 2\n");
  // The balance is read after the login and before the tap, so both later comparisons measure only
  // what the advertisements changed.
  const int before = backend_coins();
  ASSERT_GE(before, 0) << "not logged in to the embedded backend";
  // Older messages are dropped, so the search below can only find a line written after this tap.
  engine::log::clear_recent();
  run("tap " + std::string(kClaim) + "\nwait 5\nexpect " + kClaim + " active true\nexpect " +
      kTime + " text You can claim your reward!\n");
  // It was shown and closed, not merely missing.
  bool closed = false;
  // This message is logged when an advertisement closes, even early. It shows that one was on
  // screen, not that a reward was earned.
  for (const auto& line : engine::log::take_recent())
    closed = closed || line.message == "User watched the rewarded ad!";
  EXPECT_TRUE(closed);
  EXPECT_EQ(backend_coins(), before);
  // The keys must be absent, not merely zero: an unpaid advertisement writes no claim at all.
  for (const char* key : {"LastReward", "ClaimedRewards", "LastRewardTime", "DebugTime"})
    EXPECT_FALSE(host_.prefs().has_key(key)) << key;

  // The closed advertisement was used up: a tap asks for the next, a later one shows it.
  run("ads fill\ntap " + std::string(kClaim) + "\nwait 2\ntap " + kClaim + "\nwait 5\nexpect " +
      kClaim + " active false\n");
  EXPECT_EQ(pref("LastReward"), 1);
  // The expected amount comes from the live panel's own reward list, so a change to the day 1
  // reward needs no change here.
  EXPECT_EQ(backend_coins(), before + decant::DailyRewards::instance()->GetReward(1).reward);
}

TEST(RoundTripTime, WritesSevenFractionDigitsAndTheOffsetAndReadsThemBack) {
  using namespace std::chrono;
  // The time point holds local clock fields, and the offset is passed separately in minutes: 60 is
  // written as +01:00 and -330 as -05:30. The 250 milliseconds become the digits 2500000.
  const engine::TimePoint local = sys_days{2024y / 3 / 5} + hours(10) + milliseconds(250);
  EXPECT_EQ(decant::rewards::format_round_trip(local, 60), "2024-03-05T10:00:00.2500000+01:00");
  EXPECT_EQ(decant::rewards::format_round_trip(local, -330), "2024-03-05T10:00:00.2500000-05:30");
  // Read in the same zone it gives the same fields; in another zone the same instant.
  EXPECT_EQ(decant::rewards::parse_round_trip("2024-03-05T10:00:00.2500000+01:00", 60), local);
  // 10:00 at +01:00 is 09:00 at offset 0, hence one hour less.
  EXPECT_EQ(decant::rewards::parse_round_trip("2024-03-05T10:00:00.2500000+01:00", 0),
            local - hours(1));
  // Text in another layout gives an empty result instead of a guessed date.
  EXPECT_FALSE(decant::rewards::parse_round_trip("05/03/2024 10:00", 0));
}

}  // namespace
