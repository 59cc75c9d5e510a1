// What must hold after every frame of the real game, whatever the player did:
// the checks of the exploring player, also switched on in any script by the
// driver's `invariants` command so a written reproducer fails by itself.
//
//   error-logged       no error line in the diagnostics log
//   bottle-layers      every bottle holds 0 to 4 layers
//   colours-conserved  the colours on the board are those the level loaded with
//   coins-negative     the coin mirror is never below 0
//   coins-mirror       once the backend has been quiet a while, the mirror shows its balance
//   stuck              some control (a button, or a bottle on the board) can be reached
//   tap-ignored        on an idle board a tap on a bottle that can be lifted lifts it
//                      within two frames
//   reward-unpaid      a coin reward the game says was received reached the backend
//   grant-once         every currency change on the backend's ledger carries the key and
//                      the reason the game gave it, and each grant the backend accepted
//                      is on the ledger exactly once (checked while the backend is quiet)
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/math.h"

namespace engine {
class Object;
class Runtime;
}  // namespace engine

namespace driver {

struct Command;
class BackendWatch;

struct Broken {
  std::string invariant;  // one of the names above
  std::string detail;
};

struct InvariantLimits {
  // Unscaled seconds with nothing the player can tap before the game counts as stuck.
  double stuck_seconds = 10;
  // Frames without backend traffic after which the coin mirror must equal the balance.
  long long quiet_frames = 30;
};

class Invariants {
 public:
  explicit Invariants(engine::Runtime& runtime, InvariantLimits limits = {});
  ~Invariants();
  Invariants(const Invariants&) = delete;
  Invariants& operator=(const Invariants&) = delete;

  // Before a command runs: a tap on a bottle is judged against the board as the
  // player sees it now.
  void before(const Command& command);
  // After each frame; the first broken invariant, after which nothing is checked.
  std::optional<Broken> after_frame();
  // The log lines the checks read, for the driver's `log` command.
  std::vector<engine::log::Line> take_log();
  // The SQLite database whose ledger grant-once reads (the embedded backend's, or
  // the server's); none: grant-once is not checked.
  void watch_ledger(std::filesystem::path database) { ledger_ = std::move(database); }
  // The backend is reached through a network that loses replies: the game's error
  // lines saying a call found no backend are not faults.
  void expect_lost_replies() { lossy_network_ = true; }
  // The game started on a damaged preference file: the store's error line saying
  // it set the file aside is not a fault.
  void expect_damaged_preferences() { damaged_preferences_ = true; }

 private:
  std::optional<Broken> check_log();
  std::optional<Broken> check_board();
  std::optional<Broken> check_drawn_board();
  std::optional<Broken> check_coins();
  std::optional<Broken> check_items();
  std::optional<Broken> check_reachable();
  std::optional<Broken> check_lift();
  std::optional<Broken> check_claims();
  std::optional<Broken> check_grants_once();
  void note_claim(int amount, const std::string& what);

  struct Claim {
    long long frame;
    int amount;
    std::string what;
  };
  struct Lift {
    std::weak_ptr<engine::Object> bottle;
    std::string name;
    engine::Vec2 pixel;
    int frames_left = 2;
  };

  engine::Runtime& runtime_;
  InvariantLimits limits_;
  std::unique_ptr<BackendWatch> backend_;
  long long frame_ = 0;
  std::vector<engine::log::Line> log_;
  // The level on the board and the colours it loaded with (sorted), once settled.
  std::weak_ptr<engine::Object> board_;
  int board_age_ = 0;
  std::vector<engine::Color> colours_;
  bool colours_known_ = false;
  double last_reachable_ = 0;
  std::optional<Lift> lift_;
  // Claims of coins received, waiting for the grant the backend accepted.
  std::vector<Claim> claims_;
  long long grants_matched_ = 0;  // accepted grants already paired with a claim
  bool collect_text_shown_ = false;
  bool prize_shown_ = false;
  int prize_gone_frames_ = 0;
  bool done_ = false;
  std::filesystem::path ledger_;
  bool lossy_network_ = false;
  bool damaged_preferences_ = false;
  long long ledger_checked_frame_ = -1'000'000;
};

}  // namespace driver
