// What the other features may ask of the board without knowing it: the hint, the
// extra tube, the tool buttons that a pour switched off, whether pours run, and the
// board session itself (read it; change it only through the calls here).
#pragma once

#include "puzzle/board_session.h"

namespace decant {

class BoardTools {
 public:
  // The board of the running gameplay screen, or nullptr.
  static BoardTools* current;

  // Bottles pouring right now (a hint that starts no pour leaves this unchanged).
  virtual int pouring_bottles() const = 0;
  // Whether a pour is in flight where the player can see it (a bottle hidden behind
  // the level-complete panel on its way home is not).
  virtual bool pour_in_sight() const = 0;
  // The in-game hint: the first legal pour found starts at once.
  virtual void OnHintClick() = 0;
  // Places an extra empty tube; false when the board has no slot left for one.
  virtual bool Addcube() = 0;
  // The tool buttons back by the player's backend level.
  virtual void restore_tool_buttons() = 0;

  // The board's truth: layers, pours in flight, filled count, undo record, extra tubes.
  // nullptr while no board is built (or its build failed).
  virtual const puzzle::BoardSession* session() const = 0;
  // Puts back the layers of the last landed pour and shows the board again; false, and
  // nothing changed, when undo is refused.
  virtual bool undo_last_pour() = 0;
  // Replaces the board with a saved one of the same level and shows it; false, and
  // nothing changed, when the saved board does not belong to this level.
  virtual bool restore_session(const puzzle::BoardSession& saved) = 0;
  // The level number the board plays (the special level's own number, not its board's).
  virtual int played_level() const = 0;

 protected:
  BoardTools() = default;
  ~BoardTools() = default;
};

}  // namespace decant
