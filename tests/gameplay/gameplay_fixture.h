// The whole game, headless, on a fresh data directory with the embedded backend: the
// main menu logs in, then tests open the gameplay screen, tap through the real input
// path and wait on what the screen shows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "flow/UIManager.h"
#include "host/game_host.h"
#include "services/PlayfabManager.h"
#include "shared/ads/mediation.h"
#include "shared/ads/simulated_network.h"

namespace gameplay_test {

class GameplayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  engine::Runtime& runtime() { return host_->runtime(); }
  engine::PreferenceStore& prefs() { return host_->prefs(); }
  decant::PlayfabManager& backend() const { return *decant::PlayfabManager::instance; }
  decant::UIManager& ui() const { return *decant::UIManager::instance; }

  void wait(double seconds) { driver_->wait_seconds(seconds); }
  void frames(int count) { driver_->step_frames(count); }
  // Steps until `done` holds, at most `seconds` of game time; returns `done()`.
  bool wait_until(const std::function<bool()>& done, double seconds);
  // A script line or lines through the driver; fails the test on a bad status.
  void script(const std::string& text);
  void tap(const std::string& path) { script("tap " + path); }

  // Raises the backend level (and waits for the mirror to show it).
  void raise_backend_level(int level);
  // The gameplay screen for `level`, its bottles settled at home.
  void open_level(int level);
  // Plays the open level by the solver's pours, tapping source then target; returns
  // in the frame the level completes.
  void solve_by_taps();
  static bool shown(const engine::Object* object) {
    return object && object->active_in_hierarchy();
  }

  std::filesystem::path data_dir_;
  // A network of this test's own: one left over from an earlier game in the process
  // would keep its loads and its clock.
  decant::ads::SimulatedAdNetwork network_;
  decant::ads::ScopedMediation use_network_{network_};
  std::unique_ptr<host::GameHost> host_ = std::make_unique<host::GameHost>();
  std::ostringstream out_, err_;
  std::unique_ptr<driver::Driver> driver_;
};

}  // namespace gameplay_test
