// The connectivity watchdog with the real HTTP client against a loopback server
// that answers 200, answers 500, or holds the request past the probe's timeout.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/button.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "services/CheckInternetConnection.h"
#include "services/services_components.h"

namespace {

using decant::CheckInternetConnection;
using Clock = std::chrono::steady_clock;

// A held request that is finally let go is answered with 200, because only server_error selects
// 500.
enum class Answer { ok, server_error, hold };

// A page on loopback whose answer the test switches; held requests wait until
// released (at the latest when the server goes away).
class ProbeServer {
 public:
  ProbeServer() {
    server_.Get("/probe", [this](const httplib::Request&, httplib::Response& res) {
      // Counted on arrival, before any wait, so a test sees a held request in the total while it
      // is still unanswered.
      ++requests;
      if (answer == Answer::hold) {
        std::unique_lock lock(mutex_);
        // Eight seconds outlasts the probe's five-second timeout. Switching `answer` does not wake
        // a request already waiting here; only the destructor or the end of the wait does.
        released_.wait_for(lock, std::chrono::seconds(8), [this] { return stopping_; });
      }
      res.status = answer == Answer::server_error ? 500 : 200;
      res.set_content("probe", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The port is bound before the thread starts, so url() is valid from then on, and the loop
    // below keeps the constructor from returning until the server is running.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Held handlers are woken before the server is stopped, otherwise the join could last as long as
  // their eight-second wait. The flag changes under the mutex so that a handler between its check
  // and its sleep cannot miss the notification.
  ~ProbeServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/probe"; }

  // Atomic because the test thread uses both while server threads run the handler.
  std::atomic<Answer> answer{Answer::ok};
  std::atomic<int> requests{0};

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
};

class ConnectivityTest : public ::testing::Test {
 protected:
  ConnectivityTest() : runtime(engine::RuntimeConfig{DECANT_DATA_DIR}) {
    decant::register_services_components();
    doubles.settings.connectivity_probe_url = server.url();
    runtime.make_current();
    engine::log::clear_recent();
  }

  // The answer is set before the screen loads, so the first probes already meet it. A failed
  // ASSERT in here leaves this function only, not the calling test.
  void start(Answer answer) {
    server.answer = answer;
    ASSERT_TRUE(runtime.load_screen_json(
        {{"name", "Test"}, {"objects", {{{"template", "connectivity"}}}}}, "test screen"));
    watchdog = runtime.find("Connectivity")->get_component<CheckInternetConnection>();
    ASSERT_NE(watchdog, nullptr);
  }

  // Runs fixed frames until `done` holds or `real_limit` passes; game time runs
  // ahead of real time, so tests that must not reach the next tick use step_real.
  bool run_until(const std::function<bool()>& done, double game_limit,
                 std::chrono::milliseconds real_limit = std::chrono::seconds(8)) {
    // `game_limit` is an absolute game time, not a duration. `done` is tested before the limits,
    // so a condition met by the last permitted frame still counts, and the short sleep gives the
    // network threads real time to answer.
    const auto deadline = Clock::now() + real_limit;
    while (!done()) {
      if (Clock::now() > deadline || runtime.time().time > game_limit) return false;
      runtime.step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Frames paced by the real clock, so game time keeps step with it.
  bool run_real_until(const std::function<bool()>& done, std::chrono::milliseconds real_limit) {
    const auto deadline = Clock::now() + real_limit;
    auto last = Clock::now();
    while (!done()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto now = Clock::now();
      runtime.step(std::chrono::duration<double>(now - last).count());
      last = now;
    }
    return true;
  }
  // Has no real-time limit, so it must not be called while the time scale is zero.
  void play_until(double game_time) {
    while (runtime.time().time < game_time) {
      runtime.step();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  engine::Object* panel() const { return runtime.find("Connectivity/Panel"); }
  engine::Object* button() const { return runtime.find("Connectivity/Panel/Box/TryAaginButton"); }
  std::string message() const {
    return runtime.find("Connectivity/Panel/Box/Message")->get_component<engine::Text>()->text;
  }
  bool lost_shown() const {
    return panel()->active_self() && button()->active_self() && message() == "Connection \nLost";
  }
  bool panel_hidden() const { return !panel()->active_self(); }
  void tap_try_again() { button()->get_component<engine::Button>()->click(); }
  void tap_play_offline() {
    runtime.find("Connectivity/Panel/Box/PlayOfflineButton")->get_component<engine::Button>()->click();
  }
  int lost_lines() {
    int n = 0;
    for (const auto& line : engine::log::take_recent())
      n += line.level == engine::log::Level::error && line.message == "Internet connection lost!";
    return n;
  }

  ProbeServer server;
  engine::NetworkHttpClient http{2};
  engine::PlatformDoubles doubles;
  // Rebuilds the platform with the real HTTP client in place of the double and keeps the other
  // doubles. It stands after `http` and `doubles`, which it reads, and before `runtime`, so the
  // platform is installed for the runtime's whole life.
  engine::ScopedPlatform use{[this] {
    engine::Platform p = doubles.view();
    return engine::Platform{p.clock, p.device, p.urls,  p.display, p.vibration,
                            p.audio, http,     p.prefs, p.settings};
  }()};
  engine::Runtime runtime;
  CheckInternetConnection* watchdog = nullptr;
};

TEST_F(ConnectivityTest,
       ReachablePageKeepsThePanelHiddenWithTwoProbesAtStartThenOneEveryTenSeconds) {
  start(Answer::ok);
  ASSERT_TRUE(run_until([&] { return server.requests >= 2; }, 5));
  // Stops just short of the ten-second tick, so an early third probe would show up in the count.
  play_until(9.9);
  EXPECT_EQ(server.requests, 2);
  EXPECT_TRUE(panel_hidden());
  ASSERT_TRUE(run_until([&] { return server.requests >= 3; }, 10.5));
  EXPECT_TRUE(watchdog->internet_available());
  EXPECT_EQ(lost_lines(), 0);
}

TEST_F(ConnectivityTest, ServerErrorShowsConnectionLostAndTheNextTickHidesIt) {
  start(Answer::server_error);
  ASSERT_TRUE(run_until([&] { return lost_shown(); }, 5));
  EXPECT_FALSE(watchdog->internet_available());
  server.answer = Answer::ok;
  play_until(9.9);
  EXPECT_TRUE(lost_shown());  // nothing probes again before the tick
  // At least one line, not exactly one, since both start-up probes can fail.
  EXPECT_GE(lost_lines(), 1);
  ASSERT_TRUE(run_until([&] { return panel_hidden(); }, 11));
  EXPECT_TRUE(watchdog->internet_available());
}

TEST_F(ConnectivityTest, RefusedConnectionShowsConnectionLost) {
  // Replaces the address set by the fixture's constructor, and must come before start() loads the
  // watchdog.
  doubles.settings.connectivity_probe_url = "http://127.0.0.1:1/probe";
  start(Answer::ok);
  ASSERT_TRUE(run_until([&] { return lost_shown(); }, 5));
}

// The slow case: both start-up probes wait out the five-second timeout together.
// Then, with game time stopped, the button's probe still runs and clears the panel.
TEST_F(ConnectivityTest, HeldRequestTimesOutThenTheButtonProbeRunsWhileTimeIsStopped) {
  start(Answer::hold);
  const auto started = Clock::now();
  // The limit lies between the five-second timeout and the eight-second hold, so the panel can
  // only come from the timeout. Probes run one after the other would need ten seconds and fail
  // here.
  ASSERT_TRUE(run_real_until([&] { return lost_shown(); }, std::chrono::milliseconds(7500)));
  const double waited = std::chrono::duration<double>(Clock::now() - started).count();
  EXPECT_GT(waited, 4.5);
  EXPECT_EQ(server.requests, 2);

  // Only requests that arrive from now on get the quick answer, so the third request is the
  // button's own and does not depend on the two held ones.
  server.answer = Answer::ok;
  runtime.set_time_scale(0);
  const double stopped_at = runtime.time().time;
  tap_try_again();
  ASSERT_TRUE(run_real_until([&] { return panel_hidden(); }, std::chrono::milliseconds(3000)));
  EXPECT_EQ(runtime.time().time, stopped_at);
  EXPECT_EQ(server.requests, 3);
  EXPECT_TRUE(watchdog->internet_available());
}

// Levels need no network: the player puts the panel away and it stays away through
// failing probes, until the connection has come back and is lost once more.
TEST_F(ConnectivityTest, PlayOfflineKeepsThePanelAwayUntilTheConnectionReturnsAndDropsAgain) {
  start(Answer::server_error);
  ASSERT_TRUE(run_until([&] { return lost_shown(); }, 5));
  EXPECT_TRUE(runtime.find("Connectivity/Panel/Box/PlayOfflineButton")->active_self());
  tap_play_offline();
  runtime.step();
  EXPECT_TRUE(panel_hidden());
  ASSERT_TRUE(run_until([&] { return server.requests >= 3; }, 11));
  play_until(runtime.time().time + 1);
  EXPECT_TRUE(panel_hidden());
  EXPECT_FALSE(watchdog->internet_available());

  server.answer = Answer::ok;
  ASSERT_TRUE(run_until([&] { return watchdog->internet_available(); }, 22));
  server.answer = Answer::server_error;
  ASSERT_TRUE(run_until([&] { return lost_shown(); }, 32));
}

}  // namespace
