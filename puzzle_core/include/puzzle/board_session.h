// The live board as a value: every bottle's layers, the pours in flight, the filled
// count, the undo record and the extra tubes. The board's components animate what the
// session decides; tests and tools drive it directly, without screens.
//
// A pour runs three steps: begin (the layers it will move are reserved and shown in
// the target), land (the end of the tilt: the layers leave the source and join the
// target, which may become filled), commit (the source is home and free again).
// Pours overlap: a bottle is the source of one pour at a time, from begin to commit,
// and receives nothing meanwhile; a target reserves its room at begin, may take further
// pours of the same colour into the room left, and may pour out of the stack it will
// hold, its own landing waiting until what it receives has landed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "puzzle/color.h"
#include "puzzle/level_catalogue.h"
#include "puzzle/pour_rules.h"
#include "puzzle/solver.h"

namespace puzzle {

// Bottles a board holds at most, extra tubes included (two grids of eight).
inline constexpr int kMaxSessionBottles = 16;

struct SessionBottle {
  // Bottom first. Slots below `count` are the committed stack; the next `incoming`
  // slots hold the layers of pours still on their way in; slots above are 0.
  std::array<ColorId, kBottleCapacity> layers{};
  int count = 0;
  int incoming = 0;
  bool filled = false;
  // Id of the pour this bottle is the source of, 0 when it pours nothing.
  int pouring = 0;

  // Layers the stack holds once every pour into it has landed.
  int stack() const { return count + incoming; }
  friend bool operator==(const SessionBottle&, const SessionBottle&) = default;
};

struct PourInFlight {
  int id = 0;
  int source = 0;
  int target = 0;
  int layers = 0;
  ColorId color = 0;
  bool landed = false;
  friend bool operator==(const PourInFlight&, const PourInFlight&) = default;
};

// One landed pour, as undo puts it back.
struct UndoEntry {
  int source = 0;
  int target = 0;
  int layers = 0;
  ColorId color = 0;
  friend bool operator==(const UndoEntry&, const UndoEntry&) = default;
};

enum class PourRefusal {
  kNone,
  kNoSuchBottle,
  kSameBottle,
  kSourceFilled,
  kSourcePouring,
  kSourceEmpty,
  kSourceCompletedByArrival,  // what is on its way in completes it: it will be capped
  kTargetFilled,
  kTargetPouring,
  kTargetFull,
  kColourDiffers,
};

enum class UndoRefusal {
  kNone,
  kPourInFlight,
  kNothingToUndo,
  kFilledBottle,  // the last pour filled a bottle, which stays filled
};

struct LandResult {
  bool landed = false;          // false: no such pour, already landed, or still waiting
  bool target_filled = false;   // the target became filled
  bool level_complete = false;  // ... and with it the filled count reached the level's
                                // target: true for one landing of a level at most
};

class BoardSession {
 public:
  BoardSession() = default;
  // `colors` names each ColorId; `filling` is the filled count that completes the level.
  BoardSession(const Board& board, std::vector<Rgba> colors, int filling);
  static BoardSession from_level(const leveldata& level);

  // --- Pours ---
  // Why a pour from `source` into `target` may not begin now; kNone when it may.
  PourRefusal check_pour(int source, int target) const;
  // Layers the pour would move (0 when refused).
  int layers_to_pour(int source, int target) const;
  // Begins the pour; returns its id, or 0 when refused (nothing changes).
  int begin_pour(int source, int target);
  // Whether the pour may land now: its source no longer waits for layers of its own.
  bool can_land(int pour_id) const;
  LandResult land_pour(int pour_id);
  // The source is home: the pour leaves the pours in flight. Refused before it landed.
  bool commit_pour(int pour_id);
  // Lands and commits every pour in flight in an order the rules allow.
  void settle_all();

  // --- Undo ---
  UndoRefusal check_undo() const;
  bool undo();
  void clear_undo();

  // --- Extra tubes ---
  // Adds an empty bottle at the end of the board; false when the board is full.
  bool add_tube();
  int extra_tubes() const { return extra_tubes_; }

  // Back to the level's first board: no pours, no record, no tubes.
  void reset();

  // The in-game hint: the first (pouring, receiving) pair in `order` (bottle indices in
  // board order; index order when empty) that may begin now, whether or not it helps.
  std::optional<Pour> hint_pour(const std::vector<int>& order = {}) const;

  // --- Reading ---
  const std::vector<SessionBottle>& bottles() const { return bottles_; }
  const SessionBottle& bottle(int index) const { return bottles_[static_cast<std::size_t>(index)]; }
  int size() const { return static_cast<int>(bottles_.size()); }
  const std::vector<Rgba>& colors() const { return colors_; }
  const std::vector<PourInFlight>& pours() const { return pours_; }
  const PourInFlight* pour(int pour_id) const;
  bool settled() const { return pours_.empty(); }
  const std::vector<UndoEntry>& undo_record() const { return undo_; }
  // Bottles filled so far (a filled bottle stays filled).
  int filled_count() const;
  int filling() const { return filling_; }
  bool level_complete() const { return filling_ > 0 && filled_count() >= filling_; }
  // Top colour of the stack a bottle will hold, counting layers on their way in.
  std::optional<ColorId> top_color(int index) const;
  // The committed layers as a compact board (for the solver); filled flags kept.
  Board committed_board() const;

  // --- Saving ---
  // A JSON text holding everything above, the pours in flight included.
  std::string to_json() const;
  // Reads to_json's text. The board is checked whole (counts, colours, reservations,
  // pours, filled bottles, and that the undo record can be played back); on failure
  // returns false and names the problem in `error`, leaving `out` unchanged.
  static bool from_json(std::string_view text, BoardSession& out, std::string& error);

  friend bool operator==(const BoardSession&, const BoardSession&) = default;

 private:
  bool valid_index(int index) const { return index >= 0 && index < size(); }
  int top_run_of(int index) const;
  PourInFlight* find_pour(int pour_id);
  std::string check_consistent() const;

  std::vector<SessionBottle> bottles_;
  std::vector<SessionBottle> first_board_;
  std::vector<Rgba> colors_;
  std::vector<PourInFlight> pours_;
  std::vector<UndoEntry> undo_;
  bool undo_stopped_by_fill_ = false;
  int filling_ = 0;
  int extra_tubes_ = 0;
  int next_pour_id_ = 1;
};

}  // namespace puzzle
