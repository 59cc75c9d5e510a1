// Shared set-up of the advertisement tests: device doubles with ad settings, a
// runtime, attribution clients that remember what they were sent, and screens
// that carry the authored advertisement template.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "rewards/rewards_components.h"
#include "services/services_components.h"
#include "shared/ads/mediation.h"
#include "shared/ads/reward_hooks.h"
#include "shared/ads/simulated_network.h"
#include "shared/attribution/attribution_client.h"

namespace ads_test {

inline constexpr const char* kRewardedUnit = "0a1b2c3d4e5f6071";
inline constexpr const char* kInterstitialUnit = "1b2c3d4e5f607182";

// Calls are kept in arrival order and nothing here resets them; a test starts from empty lists
// because it gets a fixture object of its own.
struct RecordingAttribution : decant::attribution::AttributionClient {
  std::vector<std::string> events;
  std::vector<decant::attribution::AdRevenueRecord> revenue;
  int connects = 0;
  decant::attribution::AppStoreType store = decant::attribution::AppStoreType::unspecified;
  void set_app_store(decant::attribution::AppStoreType s) override { store = s; }
  void connect() override { ++connects; }
  void send_event(const std::string& name) override { events.push_back(name); }
  void send_ad_revenue(const decant::attribution::AdRevenueRecord& r) override {
    revenue.push_back(r);
  }
};

// A mediation client the test drives by hand: it counts requests and fires events
// only when told to.
struct FakeMediation : decant::ads::MediationClient {
  // The counters record requests only. Loading does not set rewarded_ready and showing does not
  // clear it, so a test that wants an ad to be available, or used up, has to write the flag
  // itself.
  int inits = 0, rewarded_loads = 0, interstitial_loads = 0, rewarded_shows = 0,
      interstitial_shows = 0;
  bool rewarded_ready = false;
  void set_sdk_key(const std::string&) override {}
  void set_user_id(const std::string&) override {}
  void initialize() override { ++inits; }
  // True straight after the first initialize(), although no event is fired; code that waits for
  // the event must be given it by the test.
  bool is_initialized() const override { return inits > 0; }
  void load_rewarded(const std::string&) override { ++rewarded_loads; }
  bool is_rewarded_ready(const std::string&) const override { return rewarded_ready; }
  void show_rewarded(const std::string&) override { ++rewarded_shows; }
  void load_interstitial(const std::string&) override { ++interstitial_loads; }
  bool is_interstitial_ready(const std::string&) const override { return false; }
  void show_interstitial(const std::string&) override { ++interstitial_shows; }
  void create_banner(const std::string&, decant::ads::BannerPosition) override {}
  void set_banner_background_color(const std::string&, engine::Color) override {}
  void show_banner(const std::string&) override {}
  void hide_banner(const std::string&) override {}
};

// The constructor prepares settings and global state but installs no mediation client. A test
// picks one with use_fake() or use_network() and then loads a screen, so components already find
// the client when they start.
class AdsFixture : public ::testing::Test {
 protected:
  // The members, the runtime included, are already built when this body runs. Settings are
  // therefore filled in after the platform view was taken, but before a test can load a screen.
  AdsFixture() {
    decant::register_rewards_components();
    decant::register_services_components();
    doubles.settings.ads_rewarded_unit = kRewardedUnit;
    doubles.settings.ads_interstitial_unit = kInterstitialUnit;
    doubles.settings.ads_sdk_key = std::string(86, 'k');
    doubles.settings.ads_sim_revenue_per_impression = 0.0125;
    // The hooks are reached through a global function and outlive the fixture. They are emptied
    // here and again in the destructor, so callbacks from one test cannot run in another.
    decant::ads::reward_hooks() = {};
    runtime.make_current();
    engine::log::clear_recent();
  }
  ~AdsFixture() override { decant::ads::reward_hooks() = {}; }

  // emplace() destroys an installation that is already there before it makes the new one, so a
  // test may switch clients or call this more than once.
  void use_fake() { mediation.emplace(fake); }
  // Our network with no latency and no watch time unless the test says otherwise.
  void use_network(decant::ads::NetworkBehaviour behaviour = {}) {
    network.set_behaviour(behaviour);
    mediation.emplace(network);
  }

  // A screen holding the authored advertisement template.
  void load_screen_with_ads(const std::string& name = "Gameplay") {
    // In this JSON notation the innermost pair becomes an object and the brace around it a
    // one-element array, so objects holds a single entry that names the template. Dropping a brace
    // level changes the shape.
    nlohmann::json screen = {{"name", name}, {"objects", {{{"template", "ads"}}}}};
    // A failed ASSERT leaves only this helper. The calling test goes on, so its later checks may
    // fail as a consequence.
    ASSERT_TRUE(runtime.load_screen_json(screen, name));
  }
  void play(double seconds) { runtime.step_seconds(seconds); }
  // The whole message has to be equal; a line that merely contains the text does not count.
  bool logged(const std::string& line) const {
    for (const auto& l : engine::log::recent())
      if (l.message == line) return true;
    return false;
  }
  int count_logged(const std::string& line) const {
    int n = 0;
    // The comparison yields 0 or 1, so the sum is the number of equal lines.
    for (const auto& l : engine::log::recent()) n += l.message == line;
    return n;
  }

  // Declaration order matters from here on. The doubles come before the platform scope that views
  // them, and the clients before the scopes that install them. Destruction runs backwards, so the
  // runtime goes first, while platform, attribution and mediation are still in place.
  engine::PlatformDoubles doubles;
  engine::ScopedPlatform use{doubles.view()};
  RecordingAttribution first, second;
  decant::attribution::ScopedClients attribution{first, second};
  FakeMediation fake;
  decant::ads::SimulatedAdNetwork network;
  std::optional<decant::ads::ScopedMediation> mediation;
  engine::Runtime runtime{engine::RuntimeConfig{DECANT_DATA_DIR}};
};

}  // namespace ads_test
