// Our advertising network on its own: loads with latency and fill, the drawn card
// and its events in order, banners, start-up, and the driver's behaviour words.
#include <gtest/gtest.h>

#include "ads_fixture.h"
#include "engine/canvas.h"
#include "engine/image.h"
#include "engine/object.h"
#include "engine/text.h"

using decant::ads::AdInfo;
using decant::ads::ErrorInfo;
using decant::ads::NetworkBehaviour;
using decant::ads::Reward;
using decant::ads::SimulatedAdNetwork;
using namespace ads_test;

namespace {

// Adds an event log to the shared fixture. Tests talk to the network object directly and compare
// the log with an expected list, which checks order and number of events at once.
class Network : public AdsFixture {
 protected:
  // Every rewarded event, in order, as short names.
  void record_rewarded_events() {
    // Each call adds another set of listeners. A test that calls this twice must clear recording
    // in between, or every event is logged twice.
    auto& e = network.rewarded;
    recording.emplace_back(e.loaded.connect(
        [this](const std::string&, const AdInfo&) { events.push_back("loaded"); }));
    recording.emplace_back(
        e.load_failed.connect([this](const std::string&, const ErrorInfo& error) {
          // The error code is part of the entry, so a load that fails with code 204 reads
          // "load_failed 204".
          events.push_back("load_failed " + std::to_string(error.code));
        }));
    recording.emplace_back(e.displayed.connect(
        [this](const std::string&, const AdInfo&) { events.push_back("displayed"); }));
    recording.emplace_back(e.revenue_paid.connect([this](const std::string&, const AdInfo& info) {
      // std::to_string prints a double with six decimals, so 0.5 is logged as "revenue 0.500000";
      // expected strings must be spelled that way.
      events.push_back("revenue " + std::to_string(info.revenue));
    }));
    recording.emplace_back(
        e.received_reward.connect([this](const std::string&, const Reward& reward, const AdInfo&) {
          events.push_back("reward " + std::to_string(reward.amount));
        }));
    recording.emplace_back(e.hidden.connect(
        [this](const std::string&, const AdInfo&) { events.push_back("hidden"); }));
    recording.emplace_back(
        e.display_failed.connect([this](const std::string&, const ErrorInfo&, const AdInfo&) {
          events.push_back("display_failed");
        }));
  }
  // Holds the connections for as long as they should listen; clearing the vector ends the
  // recording.
  std::vector<engine::ScopedConnection> recording;
  std::vector<std::string> events;
};

TEST_F(Network, LoadTakesItsLatencyAndNoFillFails) {
  // With a latency of 0.5 s the unit must not be ready after 0.4 s and must be ready after 0.6 s
  // in total. The margin of 0.1 s on both sides keeps the test independent of the exact frame on
  // which the load completes.
  NetworkBehaviour b;
  b.load_latency_s = 0.5;
  use_network(b);
  // The screen has no objects, so no advertisement component can add requests or events of its
  // own.
  ASSERT_TRUE(
      runtime.load_screen_json({{"name", "Empty"}, {"objects", nlohmann::json::array()}}, "Empty"));
  record_rewarded_events();
  network.load_rewarded(kRewardedUnit);
  EXPECT_TRUE(events.empty()) << "nothing is reported inside the call";
  play(0.4);
  EXPECT_FALSE(network.is_rewarded_ready(kRewardedUnit));
  play(0.2);
  EXPECT_TRUE(network.is_rewarded_ready(kRewardedUnit));
  EXPECT_FALSE(network.is_interstitial_ready(kRewardedUnit)) << "a unit is of one kind";

  // b still carries the latency of 0.5 s, which is why the failure needs another 0.6 s of play.
  b.fill = false;
  network.set_behaviour(b);
  // A different unit is used because the first one is already loaded. The log is not cleared, so
  // the final list covers both loads.
  network.load_rewarded("ffffffffffffffff");
  play(0.6);
  EXPECT_EQ(events, (std::vector<std::string>{"loaded", "load_failed 204"}));
}

TEST_F(Network, WatchedViewReportsInOrderAndEarlyCloseSkipsTheReward) {
  // Both cases run on the same network object, so the second pass also shows that a finished view
  // leaves the network able to load and show again.
  for (bool early : {false, true}) {
    SCOPED_TRACE(early ? "early close" : "watched");
    NetworkBehaviour b;
    b.early_close = early;
    b.revenue_per_impression = 0.5;
    use_network(b);
    events.clear();
    record_rewarded_events();
    network.load_rewarded(kRewardedUnit);
    play(0.1);
    // Drops the "loaded" entry, so that the comparison starts with the show call.
    events.clear();
    network.show_rewarded(kRewardedUnit);
    // The refused second call must not disturb the running card: its display_failed falls between
    // the revenue and the reward of the first, and there is still only one "hidden".
    network.show_rewarded(kRewardedUnit);  // one card at a time
    play(0.2);
    std::vector<std::string> expected{"displayed", "revenue 0.500000", "display_failed"};
    // Only the reward depends on watching to the end. The impression is paid and the card reports
    // hidden in both cases.
    if (!early) expected.push_back("reward 10");
    expected.push_back("hidden");
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(network.showing());
    EXPECT_FALSE(network.is_rewarded_ready(kRewardedUnit)) << "an impression uses up the load";
    // Without this the second pass would connect a second set of listeners beside the first and
    // log each event twice.
    recording.clear();
  }
}

TEST_F(Network, CardIsDrawnAboveTheScreenWithACountdownAndOutlivesAScreenLoad) {
  NetworkBehaviour b;
  // The times below add up against these 3 s. After 1.2 s there are 1.8 s left, shown rounded up
  // as 2; 0.5 s later the card is still open; another 1.5 s makes 3.2 s, and it has closed.
  b.watch_time_s = 3;
  use_network(b);
  ASSERT_TRUE(
      runtime.load_screen_json({{"name", "One"}, {"objects", nlohmann::json::array()}}, "One"));
  network.load_interstitial(kInterstitialUnit);
  play(0.1);
  network.show_interstitial(kInterstitialUnit);
  play(1.2);
  engine::Object* overlay = runtime.find("AdOverlay");
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->get_component<engine::Canvas>()->sorting_order,
            SimulatedAdNetwork::kOverlaySortingOrder);
  EXPECT_EQ(runtime.find("AdOverlay/Card/Sponsored")->get_component<engine::Text>()->text,
            "SPONSORED");
  EXPECT_EQ(runtime.find("AdOverlay/Card/Countdown")->get_component<engine::Text>()->text,
            "Closes in 2");

  // Loading another screen must neither remove the overlay nor stop its countdown. The overlay is
  // looked up again by name afterwards instead of through the earlier pointer.
  ASSERT_TRUE(
      runtime.load_screen_json({{"name", "Two"}, {"objects", nlohmann::json::array()}}, "Two"));
  play(0.5);
  EXPECT_NE(runtime.find("AdOverlay"), nullptr);
  EXPECT_TRUE(network.showing());
  play(1.5);
  EXPECT_FALSE(network.showing()) << "an interstitial closes itself at the end";
  EXPECT_EQ(runtime.find("AdOverlay"), nullptr);
}

TEST_F(Network, BannerStripTakesItsColourAndShowsAndHides) {
  use_network();
  network.create_banner("3d4e5f6071829304", decant::ads::BannerPosition::bottom_center);
  network.set_banner_background_color("3d4e5f6071829304", {0, 0, 0, 1});
  // The banner can be found while it is inactive: creating it builds the object hidden, and
  // showing and hiding only switch that same object.
  engine::Object* banner = runtime.find("AdBanner");
  ASSERT_NE(banner, nullptr);
  EXPECT_FALSE(banner->active_self());
  network.show_banner("3d4e5f6071829304");
  EXPECT_TRUE(banner->active_self());
  const engine::Color c = runtime.find("AdBanner/Strip")->get_component<engine::Image>()->color;
  EXPECT_EQ(c, (engine::Color{0, 0, 0, 1}));
  network.hide_banner("3d4e5f6071829304");
  EXPECT_FALSE(banner->active_self());
}

TEST_F(Network, InitialisingReportsOnALaterFrameEveryTimeAndNeverLogsTheKey) {
  use_network();
  // 19 characters of prefix and 67 of filler make 86, the length of the key in the fixture's
  // settings. The recognisable text makes a leak easy to find in the log.
  const std::string key = "SecretMediationKey_" + std::string(67, 'Z');
  network.set_sdk_key(key);
  network.set_user_id("0123456789abcdef0123456789abcdef");
  int reports = 0;
  network.initialized.connect([&] { ++reports; });
  network.initialize();
  // Still zero after the call itself. The report arrives with the frames played next, so a
  // listener may be connected right after initialize() as well.
  EXPECT_EQ(reports, 0);
  play(0.05);
  // A second initialize() on a network that is already initialised must report again, which brings
  // the count to 2.
  network.initialize();
  play(0.05);
  EXPECT_EQ(reports, 2);
  EXPECT_TRUE(network.is_initialized());
  for (const auto& line : engine::log::recent())
    EXPECT_EQ(line.message.find(key), std::string::npos);
}

TEST_F(Network, DriverWordsSetTheBehaviour) {
  // The driver words act on the global network, not on the fixture's own, so behaviour is read
  // from this object throughout.
  SimulatedAdNetwork& global = decant::ads::simulated_network();
  EXPECT_TRUE(decant::ads::set_network_behaviour("nofill"));
  EXPECT_FALSE(global.behaviour().fill);
  EXPECT_TRUE(decant::ads::set_network_behaviour("early-close"));
  // A word replaces the whole behaviour instead of adding to it: "early-close" brings fill back
  // after "nofill", and "fill" later switches early close off.
  EXPECT_TRUE(global.behaviour().fill);
  EXPECT_TRUE(global.behaviour().early_close);
  EXPECT_FALSE(decant::ads::set_network_behaviour("sometimes"));
  EXPECT_TRUE(global.behaviour().early_close) << "an unknown word changes nothing";
  EXPECT_TRUE(decant::ads::set_network_behaviour("fill"));
  EXPECT_FALSE(global.behaviour().early_close);
  // Removes the override, which would otherwise stay on the global object for later tests. From
  // then on behaviour() follows the settings, including a value changed after the reset.
  global.reset_behaviour();
  doubles.settings.ads_sim_fill = false;
  EXPECT_FALSE(global.behaviour().fill) << "without an override the settings decide";
}

}  // namespace
