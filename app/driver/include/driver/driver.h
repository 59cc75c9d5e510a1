// The headless driver: runs the real game without a window, one script command at
// a time, printing dumps and log lines to an output stream.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/inspect.h"
#include "driver/invariants.h"
#include "driver/lossy_proxy.h"
#include "driver/script.h"
#include "engine/log.h"
#include "engine/math.h"
#include "host/game_host.h"
#include "render/confetti.h"

namespace engine {
class Object;
}

namespace driver {

// Exit statuses of a script run.
constexpr int kScriptOk = 0;
constexpr int kScriptFailed = 1;   // an expectation failed or a command could not run
constexpr int kScriptInvalid = 2;  // an unknown command or a bad argument

class Driver {
 public:
  Driver(host::GameHost& host, std::ostream& out, std::ostream& err);
  ~Driver();

  // Parses the whole script first, then runs it; returns the exit status.
  int run_script(const std::string& text);
  // One parsed command; false stops the script (the status is in status()).
  bool run(const Command& command);
  int status() const { return status_; }
  // The invariant the `invariants` checks found broken, if any; it stops the script.
  const std::optional<Broken>& broken() const { return broken_; }
  // Frames run so far by this driver.
  long long frames_run() const { return frames_run_; }

  // Frames at the fixed step; the device clock moves with them, as a real one would.
  void step_frames(long long count);
  void wait_seconds(double seconds);

  // The proxy in front of the backend server (`--proxy`) that `proxy` commands steer.
  void use_proxy(LossyProxy* proxy) { proxy_ = proxy; }
  // The backend server's database, for the invariants' ledger check (the embedded
  // backend's is found by itself).
  void use_ledger(std::filesystem::path database) { ledger_ = std::move(database); }
  // The game started on a preference file a kill left damaged: the store's line
  // saying so is the world's doing, not the game's.
  void expect_damaged_preferences() { damaged_preferences_ = true; }

  // What `dump` prints.
  nlohmann::json dump(const std::string& path) const;
  // Where a tap on the object lands (see inspect.h).
  static std::optional<engine::Vec2> screen_centre(const engine::Object& object) {
    return ::driver::screen_centre(object);
  }

 private:
  bool fail(const Command& command, const std::string& message, int status = kScriptFailed);
  bool run_command(const Command& command);
  void take_log();

  host::GameHost& host_;
  std::ostream& out_;
  std::ostream& err_;
  int status_ = kScriptOk;
  long long frames_run_ = 0;
  bool background_ = false;
  std::unique_ptr<Invariants> invariants_;
  LossyProxy* proxy_ = nullptr;
  std::filesystem::path ledger_;
  bool damaged_preferences_ = false;
  // Diagnostics lines no `log` or `expect-log` has read yet.
  std::vector<engine::log::Line> unread_log_;
  std::optional<Broken> broken_;
  double clock_elapsed_ = 0;  // frame time the device clock has not taken yet
  // Front-end effects follow every frame, so a screenshot shows them as a window would.
  render::ConfettiBursts confetti_;
};

}  // namespace driver
