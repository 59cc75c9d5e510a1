// ADS_Rewarded and ADS_Interstitial: load retries, reward routing by purpose, early
// closes, revenue forwarding, and the singletons on the authored template.
#include <gtest/gtest.h>

#include <functional>

#include "ads_fixture.h"
#include "engine/button.h"
#include "engine/object.h"
#include "rewards/ADS_Interstitial.h"
#include "rewards/ADS_Rewarded.h"
#include "shared/prefmanager.h"

using decant::ADS_Interstitial;
using decant::ADS_Rewarded;
using decant::AdTypes;
using decant::prefmanager;
using namespace ads_test;

namespace {

// Two kinds of network drive these tests. After use_fake the test raises the network's events
// itself and counts the calls made to it; after use_network a simulated network loads, shows and
// closes advertisements as game time is played.
class AdsComponents : public AdsFixture {
 protected:
  // Game seconds from a load failure to the load that retries it.
  double seconds_until_retry(const std::function<void()>& fail, const std::function<int()>& loads) {
    // The load counter is read before the failure is raised, so a load made at once would give a
    // time of 0. The loop gives up after 100 game seconds, well past the longest expected delay of
    // 64.
    const int before = loads();
    fail();
    const double start = runtime.time().time;
    while (loads() == before && runtime.time().time - start < 100) runtime.step();
    return runtime.time().time - start;
  }

  void expect_backoff(const std::function<void()>& fail, const std::function<void()>& succeed,
                      const std::function<int()>& loads) {
    // Each failure is raised right after the retry of the one before, so the delays double from 2
    // seconds and then stay at 64. The success afterwards must bring the next delay back to 2
    // instead of another 64.
    for (double expected : {2, 4, 8, 16, 32, 64, 64, 64})
      EXPECT_NEAR(seconds_until_retry(fail, loads), expected, 0.02) << "retry after " << expected;
    succeed();
    EXPECT_NEAR(seconds_until_retry(fail, loads), 2, 0.02) << "a success starts the delays again";
  }

  // Shows a rewarded advertisement for `purpose` on our network and lets it run out.
  void watch(AdTypes purpose) {
    // An advertisement must already be loaded for it to show at once; 0.3 seconds is then enough
    // for it to run out with the default behaviour.
    ADS_Rewarded::instance->rewardadShow(purpose);
    play(0.3);
  }
};

TEST_F(AdsComponents, LoadFailuresRetryAfterGrowingDelaysUntilASuccess) {
  use_fake();
  load_screen_with_ads();
  const decant::ads::ErrorInfo no_fill{204, "No Fill"};
  expect_backoff([&] { fake.rewarded.load_failed(kRewardedUnit, no_fill); },
                 [&] { fake.rewarded.loaded(kRewardedUnit, {}); },
                 [&] { return fake.rewarded_loads; });
  // The count is 1 and not 0 because expect_backoff ends with one more failure after its success.
  EXPECT_EQ(ADS_Rewarded::instance->retryAttempt, 1);
  expect_backoff([&] { fake.interstitial.load_failed(kInterstitialUnit, no_fill); },
                 [&] { fake.interstitial.loaded(kInterstitialUnit, {}); },
                 [&] { return fake.interstitial_loads; });
  EXPECT_EQ(ADS_Interstitial::instance->retryAttempt, 1);
}

TEST_F(AdsComponents, DisplayFailureReloadsAtOnceAndNoReadyAdShowsNothing) {
  use_fake();
  load_screen_with_ads();
  const int loads = fake.rewarded_loads;
  // A failed display is not treated like a failed load: the next load starts immediately, and no
  // delayed one may be left waiting beside it.
  fake.rewarded.display_failed(kRewardedUnit, {-24, "not ready"}, {});
  EXPECT_EQ(fake.rewarded_loads, loads + 1);
  EXPECT_FALSE(ADS_Rewarded::instance->is_invoking(&ADS_Rewarded::LoadRewardedAd));

  // Nothing is ready at this point, so the request only adds a load. The same request shows an
  // advertisement once the network reports one ready.
  ADS_Rewarded::instance->rewardadShow(AdTypes::Hint);
  EXPECT_EQ(fake.rewarded_loads, loads + 2) << "each request loads one for a later tap";
  EXPECT_EQ(fake.rewarded_shows, 0);
  fake.rewarded_ready = true;
  ADS_Rewarded::instance->rewardadShow(AdTypes::Hint);
  EXPECT_EQ(fake.rewarded_shows, 1);
}

TEST_F(AdsComponents, RewardIsRoutedByPurposeWithItsLogLine) {
  use_fake();
  load_screen_with_ads();
  std::vector<std::string> granted;
  // The hooks are replaced by recorders, so the order and number of grants can be compared without
  // the panels that normally act on them.
  auto& hooks = decant::ads::reward_hooks();
  hooks.surprise_popup_reward = [&] {
    granted.push_back("surprise");
    return 120;
  };
  hooks.refresh_tube_and_hint = [&] { granted.push_back("refresh"); };
  hooks.daily_claim_after_ads = [&] { granted.push_back("daily"); };
  hooks.spin_after_ads = [&] { granted.push_back("spin"); };
  hooks.spin_ad_closed = [&] { granted.push_back("spin closed"); };
  hooks.collect_from_level = [&] { granted.push_back("collect"); };
  hooks.skip_level = [&] { granted.push_back("skip"); };
  fake.rewarded_ready = true;

  struct Case {
    AdTypes purpose;
    const char* line;  // empty: the row writes none
    std::vector<std::string> grants;
  };
  // Tube and Hint share one refresh hook and differ in their log line. GameStart only logs, and
  // DailyClaim only calls its hook.
  const Case cases[] = {
      {AdTypes::GameStart, "Game Started", {}},
      {AdTypes::SurprisePopUp, "surprise Claimed", {"surprise"}},
      {AdTypes::Tube, "tube added", {"refresh"}},
      {AdTypes::Hint, "hint added", {"refresh"}},
      {AdTypes::DailyClaim, "", {"daily"}},
      {AdTypes::Spin, "you spin the wheel", {"spin"}},
      {AdTypes::CollectFromLevel, "CollectFromLevel Claimed", {"collect"}},
      {AdTypes::SkipLevel, "Level Skipped", {"skip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.purpose));
    granted.clear();
    engine::log::clear_recent();
    ADS_Rewarded::instance->rewardadShow(c.purpose);
    // The network's own reward, 10 Coins, is the same for each row, yet the grants differ: the
    // purpose of the last request decides them.
    fake.rewarded.received_reward(kRewardedUnit, {"Coins", 10}, {});
    EXPECT_EQ(granted, c.grants);
    if (*c.line) {
      EXPECT_EQ(count_logged(c.line), 1);
    }
  }
  // A value outside the table grants nothing.
  granted.clear();
  // The cast makes a purpose that no row handles. The reward event still arrives, but it must not
  // fall through to one of the hooks.
  ADS_Rewarded::instance->rewardadShow(static_cast<AdTypes>(42));
  fake.rewarded.received_reward(kRewardedUnit, {"Coins", 10}, {});
  EXPECT_TRUE(granted.empty());
}

TEST_F(AdsComponents, WatchedHintOrTubeAdvertisementAddsExactlyOne) {
  use_network();
  load_screen_with_ads();
  int refreshes = 0;
  decant::ads::reward_hooks().refresh_tube_and_hint = [&] { ++refreshes; };
  play(0.1);
  for (AdTypes purpose : {AdTypes::Hint, AdTypes::Tube}) {
    SCOPED_TRACE(static_cast<int>(purpose));
    // Both counters are read before each pass, so the checks also catch a hint paid for a tube or
    // the other way round.
    const int hints = prefmanager::Gethintvalue(), tubes = prefmanager::Gettubevalue();
    refreshes = 0;
    watch(purpose);
    play(0.3);  // nothing more may be paid later
    EXPECT_EQ(prefmanager::Gethintvalue(), hints + (purpose == AdTypes::Hint ? 1 : 0));
    EXPECT_EQ(prefmanager::Gettubevalue(), tubes + (purpose == AdTypes::Tube ? 1 : 0));
    EXPECT_EQ(refreshes, 1);
    // The next advertisement is loaded here, outside the measured part, so that the second purpose
    // finds one ready.
    ADS_Rewarded::instance->LoadRewardedAd();
    play(0.1);
  }
}

TEST_F(AdsComponents, SecondShowRequestDecidesThePurpose) {
  decant::ads::NetworkBehaviour slow;
  // A load takes half a second, so both requests, at 0 and 0.2 seconds, come before anything is
  // ready.
  slow.load_latency_s = 0.5;
  use_network(slow);
  load_screen_with_ads();
  const int hints = prefmanager::Gethintvalue(), tubes = prefmanager::Gettubevalue();
  ADS_Rewarded::instance->rewardadShow(AdTypes::Hint);  // nothing ready yet
  play(0.2);
  EXPECT_FALSE(network.showing());
  ADS_Rewarded::instance->rewardadShow(AdTypes::Tube);
  play(0.5);
  EXPECT_FALSE(network.showing()) << "one advertisement for the two requests, and it has paid";
  // Only the tube is paid: the second request replaced the purpose of the first and did not queue
  // behind it.
  EXPECT_EQ(prefmanager::Gethintvalue(), hints);
  EXPECT_EQ(prefmanager::Gettubevalue(), tubes + 1);
  // The extra time would bring out a second advertisement or a late payment if the first request
  // were still waiting.
  play(6);
  EXPECT_EQ(prefmanager::Gettubevalue(), tubes + 1);
}

TEST_F(AdsComponents, ClosedAdvertisementLeavesTheNextOneReadyForTheNextTap) {
  for (bool early_close : {false, true}) {
    SCOPED_TRACE(early_close ? "closed early" : "watched");
    decant::ads::NetworkBehaviour b;
    b.load_latency_s = 0.5;
    b.watch_time_s = 1;
    b.early_close = early_close;
    use_network(b);
    load_screen_with_ads(early_close ? "A" : "B");
    // The first load needs 0.5 seconds, so one advertisement is ready before the request below.
    play(1);
    int closes = 0;
    decant::ads::reward_hooks().spin_ad_closed = [&] { ++closes; };
    ADS_Rewarded::instance->rewardadShow(AdTypes::Spin);
    EXPECT_TRUE(network.showing());
    play(1.2);
    ASSERT_FALSE(network.showing());
    EXPECT_EQ(closes, 1);
    // This second outlasts the 0.5 seconds a load takes. An advertisement can be ready afterwards
    // only because the close itself started the next load.
    play(1);  // the player looks at the prize
    EXPECT_TRUE(network.is_rewarded_ready(kRewardedUnit));
    ADS_Rewarded::instance->rewardadShow(AdTypes::Spin);
    EXPECT_TRUE(network.showing()) << "the second request shows at once";
    play(1.2);
    EXPECT_EQ(closes, 2);
  }
}

// A request that finds nothing ready is kept for a while; when it cannot be shown the
// spin wheel gets its button back as if its advertisement had closed.
TEST_F(AdsComponents, RequestWithNothingReadyWaitsForTheLoadOrLapses) {
  struct Case {
    const char* name;
    bool fill;
    double latency;
    bool leave_screen;
    // The state is checked this many seconds after the request, just past the moment at which the
    // request should have been settled.
    double decided_after;  // seconds after the request
    int prizes;
  };
  // The rows are measured from the component's own waiting time, so they follow if it changes. The
  // first row loads 1 second before the wait ends and watches for 1 second, so it is settled half
  // a second before its check.
  const double wait = ADS_Rewarded::kReadyWaitSeconds;
  const Case cases[] = {
      {"loads within the wait", true, wait - 1, false, wait + 0.5, 1},
      {"loads too late", true, wait + 3, false, wait + 0.1, 0},
      {"no fill", false, 0.5, false, 0.6, 0},
      {"the screen that asked went", true, 2, true, 0.1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    decant::ads::NetworkBehaviour b;
    b.fill = c.fill;
    b.load_latency_s = c.latency;
    b.watch_time_s = 1;
    use_network(b);
    // The network is shared by all the rows, so what an earlier one left loaded or on its way is
    // cleared first.
    network.reset();
    nlohmann::json screen = {{"name", c.name},
                             {"objects", {{{"template", "ads"}}, {{"name", "Level"}}}}};
    ASSERT_TRUE(runtime.load_screen_json(screen, c.name));
    int prizes = 0, closes = 0;
    decant::ads::reward_hooks().spin_after_ads = [&] { ++prizes; };
    decant::ads::reward_hooks().spin_ad_closed = [&] { ++closes; };
    ADS_Rewarded::instance->rewardadShow(AdTypes::Spin);
    EXPECT_TRUE(ADS_Rewarded::instance->waiting());
    if (c.leave_screen) {
      nlohmann::json next = {{"name", "Next"}, {"objects", {{{"name", "Menu"}}}}};
      // The next screen has no ads template, yet the component is still used below: it outlives
      // the screen that asked, and only the request is dropped.
      ASSERT_TRUE(runtime.load_screen_json(next, "next"));
    }
    play(c.decided_after);
    EXPECT_FALSE(ADS_Rewarded::instance->waiting());
    EXPECT_EQ(closes, 1) << "the spin button comes back";
    // The slowest row loads 3 seconds after its wait has lapsed. Playing on for the wait plus 4
    // seconds goes past that, so an unwanted late show would be seen.
    play(wait + 4);
    EXPECT_EQ(prizes, c.prizes);
    EXPECT_EQ(closes, 1) << "and only once";
    EXPECT_FALSE(network.showing()) << "nothing shows later, unasked";
  }
}

TEST_F(AdsComponents, FailedLoadsKeepOneRetryAtATime) {
  use_fake();
  load_screen_with_ads();
  ADS_Interstitial::instance->InitializeInterstitialAds();
  const decant::ads::ErrorInfo no_fill{204, "No Fill"};
  struct Kind {
    const char* name;
    // Both kinds are held through the interstitial event type, so one loop can raise load failures
    // on either.
    decant::ads::InterstitialEvents& events;
    const char* unit;
    int& loads;
  };
  for (const Kind& k :
       {Kind{"rewarded", fake.rewarded, kRewardedUnit, fake.rewarded_loads},
        Kind{"interstitial", fake.interstitial, kInterstitialUnit, fake.interstitial_loads}}) {
    SCOPED_TRACE(k.name);
    const int before = k.loads;
    // Two requests' loads fail in the same moment: one retry, after the second delay.
    k.events.load_failed(k.unit, no_fill);
    // The first failure sets a retry after 2 seconds, and the second replaces it with one after 4.
    // Nothing may load at 3 seconds, one load must come by 4.1, and the following minute must
    // bring no leftover retry.
    k.events.load_failed(k.unit, no_fill);
    play(3);
    EXPECT_EQ(k.loads, before);
    play(1.1);
    EXPECT_EQ(k.loads, before + 1);
    play(60);
    EXPECT_EQ(k.loads, before + 1);
  }
}

TEST_F(AdsComponents, EarlyCloseGrantsNothingAndSpinHearsOnlyTheClose) {
  struct Case {
    bool early_close;
    int hints_added;
    int spin_prizes;
  };
  // The rows differ only in the early close: watching pays one hint and one spin prize, closing
  // early pays neither.
  for (Case c : {Case{false, 1, 1}, Case{true, 0, 0}}) {
    SCOPED_TRACE(c.early_close ? "closed early" : "watched");
    decant::ads::NetworkBehaviour b;
    b.early_close = c.early_close;
    b.watch_time_s = 1;
    use_network(b);
    load_screen_with_ads(c.early_close ? "A" : "B");
    ADS_Rewarded::instance->LoadRewardedAd();
    play(0.1);
    int prizes = 0, closes = 0;
    decant::ads::reward_hooks().spin_after_ads = [&] { ++prizes; };
    decant::ads::reward_hooks().spin_ad_closed = [&] { ++closes; };
    const int hints = prefmanager::Gethintvalue();
    engine::log::clear_recent();
    ADS_Rewarded::instance->rewardadShow(AdTypes::Hint);
    play(1.3);
    EXPECT_EQ(prefmanager::Gethintvalue(), hints + c.hints_added);
    // The line is logged once in both rows, since it follows the close and not the reward.
    EXPECT_EQ(count_logged("User watched the rewarded ad!"), 1);

    ADS_Rewarded::instance->LoadRewardedAd();
    play(0.1);
    ADS_Rewarded::instance->rewardadShow(AdTypes::Spin);
    play(1.3);
    EXPECT_EQ(prizes, c.spin_prizes);
    // The Hint advertisement also closed while this counter was in place. A count of 1 therefore
    // shows that only the close after a Spin request reaches the wheel.
    EXPECT_EQ(closes, 1);
  }
}

TEST_F(AdsComponents, PlayerClosingTheCardBeforeTheEndForfeitsTheReward) {
  decant::ads::NetworkBehaviour b;
  b.watch_time_s = 3;
  use_network(b);
  load_screen_with_ads();
  play(0.1);
  const int hints = prefmanager::Gethintvalue();
  ADS_Rewarded::instance->rewardadShow(AdTypes::Hint);
  // One of the three seconds has passed, so the advertisement is still on screen and the reward is
  // not yet earned.
  play(1);
  engine::Object* close = runtime.find("AdOverlay/Card/Close");
  ASSERT_NE(close, nullptr);
  const engine::Rect r = close->local_rect();
  // The tap goes through real input and needs a screen position: the middle of the button's own
  // rectangle, moved into the world by its matrix.
  runtime.input().feed_tap(close->world_matrix().apply({r.x + r.width / 2, r.y + r.height / 2}));
  play(0.2);
  EXPECT_FALSE(network.showing());
  EXPECT_EQ(runtime.find("AdOverlay"), nullptr);
  // This runs past the moment at which the advertisement would have ended by itself, so a reward
  // still on its way would show up.
  play(3);
  EXPECT_EQ(prefmanager::Gethintvalue(), hints);
}

TEST_F(AdsComponents, RevenueOfBothKindsReachesAttributionAsAppLovinInUsd) {
  decant::ads::NetworkBehaviour b;
  b.revenue_per_impression = 0.0125;
  use_network(b);
  load_screen_with_ads();
  play(0.1);
  watch(AdTypes::Hint);
  ADS_Interstitial::instance->LoadInterstitial();
  play(0.3);
  // Two records are expected, one from the rewarded advertisement and one from the interstitial,
  // each with the amount set above.
  ASSERT_EQ(second.revenue.size(), 2u);
  for (const auto& record : second.revenue) {
    EXPECT_EQ(record.platform, "AppLovin");
    EXPECT_EQ(record.currency, "USD");
    EXPECT_DOUBLE_EQ(record.revenue, 0.0125);
  }
  EXPECT_TRUE(first.events.empty());
}

TEST_F(AdsComponents, InterstitialShowsWhenAskedForButNotAtStartOrAfterItCloses) {
  doubles.settings.ads_interstitial_min_interval_s = 0;  // no frequency cap here
  use_network();
  int shown = 0;
  // The counter is connected before the screen loads, so an interstitial shown during start-up
  // would be counted too.
  network.interstitial.displayed.connect(
      [&](const std::string&, const decant::ads::AdInfo&) { ++shown; });
  load_screen_with_ads();
  play(1);
  EXPECT_EQ(shown, 0) << "start-up only fills the unit";
  ADS_Interstitial::instance->LoadInterstitial();
  EXPECT_TRUE(logged("in LoadInterstitial"));
  // Five seconds cover the show, the close and the load that follows it. The count must stay at 1
  // although the unit is filled again.
  play(5);
  EXPECT_EQ(shown, 1) << "the refill after the close waits for the next request";
  ADS_Interstitial::instance->LoadInterstitial();
  play(1);
  EXPECT_EQ(shown, 2);
}

TEST_F(AdsComponents, FrequencyCapLetsOneInterstitialShowPerIntervalOfPlay) {
  decant::ads::NetworkBehaviour b;
  b.watch_time_s = 3;
  use_network(b);
  int shown = 0;
  network.interstitial.displayed.connect(
      [&](const std::string&, const decant::ads::AdInfo&) { ++shown; });
  // The times below are chosen for a cap of 120 seconds, so another default has to stop the test
  // here.
  ASSERT_EQ(doubles.settings.ads_interstitial_min_interval_s, 120) << "the default cap";
  load_screen_with_ads();
  play(1);
  ADS_Interstitial::instance->LoadInterstitial();
  play(1);
  EXPECT_EQ(shown, 1) << "the first one asked for shows";
  // The advertisement runs for 3 seconds, so it has closed before the requests that the cap must
  // hold back.
  play(5);
  // Requests within the cap fill the unit but show nothing, also once it is ready.
  for (double at : {10, 60, 118}) {
    // The listed times are absolute, so the time already played is taken off. The first show came
    // at about 1 second and the cap ends at about 121: a request at 118 is still refused, and one
    // at 122 is allowed.
    play(at - runtime.time().unscaled_time);
    ADS_Interstitial::instance->LoadInterstitial();
    play(1);
    EXPECT_EQ(shown, 1) << "asked at " << at << " s";
  }
  // Refused requests are not saved up, so nothing appears by itself when the cap ends.
  EXPECT_FALSE(ADS_Interstitial::instance->display_wanted());
  play(122 - runtime.time().unscaled_time);
  EXPECT_DOUBLE_EQ(ADS_Interstitial::instance->cap_remaining(), 0);
  ADS_Interstitial::instance->LoadInterstitial();
  play(1);
  EXPECT_EQ(shown, 2) << "the cap has run out";
}

TEST_F(AdsComponents, InterstitialThatFailsToDisplayDoesNotCountAgainstTheCap) {
  use_fake();
  load_screen_with_ads();
  ADS_Interstitial::instance->InitializeInterstitialAds();
  fake.interstitial.loaded(kInterstitialUnit, {});
  EXPECT_EQ(fake.interstitial_shows, 1);
  // The cap starts when the show is asked for, so nearly all of its 120 seconds are still left
  // here.
  EXPECT_GT(ADS_Interstitial::instance->cap_remaining(), 100);
  // The failure event takes the cap back to 0, because the player saw nothing.
  fake.interstitial.display_failed(kInterstitialUnit, {-23, "another advertisement"}, {});
  EXPECT_DOUBLE_EQ(ADS_Interstitial::instance->cap_remaining(), 0);
  ADS_Interstitial::instance->LoadInterstitial();
  fake.interstitial.loaded(kInterstitialUnit, {});
  // The count is of show calls, so the failed attempt is one of the two.
  EXPECT_EQ(fake.interstitial_shows, 2);
}

TEST_F(AdsComponents, TemplateOnEveryScreenKeepsOneSetOfComponents) {
  use_network();
  load_screen_with_ads("Menu");
  // The pointers of the first screen are kept for comparison: after the second screen they must
  // still be the instances, which means that the newer copies gave way.
  ADS_Rewarded* rewarded = ADS_Rewarded::instance;
  ADS_Interstitial* interstitial = ADS_Interstitial::instance;
  ASSERT_NE(rewarded, nullptr);
  ASSERT_NE(interstitial, nullptr);
  play(0.1);
  load_screen_with_ads("Gameplay");
  play(0.1);
  EXPECT_EQ(ADS_Rewarded::instance, rewarded);
  EXPECT_EQ(ADS_Interstitial::instance, interstitial);
  int kept = 0;
  // Components could match while an empty copy of their object stayed behind, so the top-level
  // objects named Ads are counted as well.
  for (engine::Object* o : runtime.top_level_objects()) kept += o->name() == "Ads";
  EXPECT_EQ(kept, 1);

  const int hints = prefmanager::Gethintvalue();
  // Paying is the last check: a second set of handlers on the same network events would add 2
  // hints instead of 1.
  watch(AdTypes::Hint);
  EXPECT_EQ(prefmanager::Gethintvalue(), hints + 1) << "one set of handlers pays once";
}

}  // namespace
