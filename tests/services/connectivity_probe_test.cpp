// What the connectivity watchdog asks: the backend the game plays against. With the
// embedded backend a desktop without any network plays on and never sees the panel.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "services/CheckInternetConnection.h"
#include "services/services_components.h"

namespace {

using decant::CheckInternetConnection;

// Checks the address rule alone, with plain settings and no runtime. An explicit probe address
// wins and is used unchanged; otherwise the health path is put on the backend's origin; with
// neither, the result is empty.
TEST(ConnectivityProbe, AsksTheConfiguredBackend) {
  struct Case {
    const char* backend_url;
    const char* probe_url;
    const char* asked;
  };
  const Case cases[] = {
      {"", "", ""},  // embedded: nothing to ask
      {"http://127.0.0.1:8080", "", "http://127.0.0.1:8080/v1/health"},
      {"http://127.0.0.1:8080/", "", "http://127.0.0.1:8080/v1/health"},
      {"https://play.example.org/decant?x=1", "", "https://play.example.org/v1/health"},
      {"", "http://status.example.org/up", "http://status.example.org/up"},
      {"http://127.0.0.1:8080", "http://status.example.org/up", "http://status.example.org/up"},
  };
  for (const Case& c : cases) {
    engine::Settings settings;
    settings.backend_url = c.backend_url;
    settings.connectivity_probe_url = c.probe_url;
    EXPECT_EQ(CheckInternetConnection::probe_address(settings), c.asked)
        << c.backend_url << " " << c.probe_url;
  }
}

// Runs the authored connectivity template in a real runtime. Tests set the backend address and the
// network state first and call start() afterwards, so the watchdog's first probe already meets
// them.
class WatchdogTest : public ::testing::Test {
 protected:
  WatchdogTest() : runtime(engine::RuntimeConfig{DECANT_DATA_DIR}) {
    decant::register_services_components();
    runtime.make_current();
    engine::log::clear_recent();
  }

  // Kept out of the constructor so that a test can prepare the doubles beforehand.
  void start() {
    ASSERT_TRUE(runtime.load_screen_json(
        {{"name", "Test"}, {"objects", {{{"template", "connectivity"}}}}}, "test screen"));
    ASSERT_NE(runtime.find("Connectivity"), nullptr);
  }
  void play(double seconds) {
    // Steps whole frames until the runtime's clock has reached the target, so it may run slightly
    // past the requested time but never short of it.
    const double until = runtime.time().time + seconds;
    while (runtime.time().time < until) runtime.step();
  }
  // Needs a successful start(): the result of the lookup is used without a check.
  bool panel_shown() const { return runtime.find("Connectivity/Panel")->active_self(); }
  int lost_lines() {
    int n = 0;
    for (const auto& line : engine::log::take_recent())
      n += line.message == "Internet connection lost!";
    return n;
  }

  // The runtime is declared last, so it is built after the platform scope and destroyed before it.
  engine::PlatformDoubles doubles;
  engine::ScopedPlatform use{doubles.view()};
  engine::Runtime runtime;
};

TEST_F(WatchdogTest, EmbeddedBackendWithTheNetworkDownNeverShowsConnectionLost) {
  doubles.http.set_network_up(false);
  start();
  // Long enough for repeated probes to have shown up. The empty call list proves that the panel
  // stays hidden because nothing is asked, not because a request succeeded.
  play(25);
  EXPECT_FALSE(panel_shown());
  EXPECT_TRUE(doubles.http.calls.empty());
  EXPECT_EQ(lost_lines(), 0);
}

TEST_F(WatchdogTest, ServerBackendIsProbedAtItsHealthAddressAndThePanelFollowsIt) {
  doubles.settings.backend_url = "http://127.0.0.1:8080";
  // The answer is registered while the network is down and comes into use only when the network is
  // switched on further below.
  doubles.http.set_response("http://127.0.0.1:8080/v1/health", {200, R"({"status":"ok"})", ""});
  doubles.http.set_network_up(false);
  start();
  play(1);
  EXPECT_TRUE(panel_shown());
  // At least one line, as the number depends on how many probes fit into the time played.
  EXPECT_GE(lost_lines(), 1);
  // Without this check the loop below would pass with no calls at all.
  ASSERT_FALSE(doubles.http.calls.empty());
  for (const auto& call : doubles.http.calls)
    EXPECT_EQ(call.url, "http://127.0.0.1:8080/v1/health");

  doubles.http.set_network_up(true);
  // Leaves time for a further probe; the panel closes only when one succeeds, not at the moment
  // the network returns.
  play(10);
  EXPECT_FALSE(panel_shown());
}

}  // namespace
