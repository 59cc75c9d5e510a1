// The gameplay screen's ways out of a bad board: the undo control (free undos per level,
// more for a rewarded advertisement), the dead-end notice (the exact check after every
// settled pour), and the saved board that brings a level left mid-way back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/fields.h"
#include "puzzle/board_session.h"

namespace engine {
class Button;
class Object;
class Text;
}  // namespace engine

namespace decant {

// The toolbar's undo button. Usable while the last pour may be taken back (every pour
// settled, and the last one filled no bottle); with no undo left it shows the
// advertisement badge and a tap offers a rewarded advertisement instead.
class UndoControl : public engine::Component {
 public:
  UndoControl();
  static UndoControl* instance;

  engine::Button* button = nullptr;
  engine::Text* caption = nullptr;
  engine::Text* counter = nullptr;
  engine::Object* counter_box = nullptr;
  engine::Object* ad_badge = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void late_update() override;
  void on_destroy() override;

  void UndoClick();
  int undos_left() const;
};

// The panel that says the board can no longer be solved, with Undo, Add tube and Retry.
// Checked once per settled board; a board the check cannot decide within its cap says
// nothing. Dismissed by any of its buttons until the board changes.
class DeadEndNotice : public engine::Component {
 public:
  DeadEndNotice();
  static DeadEndNotice* instance;

  engine::Object* panel = nullptr;
  engine::Text* message = nullptr;
  // The panel's Add tube button: shown only where the toolbar's tube may be used.
  engine::Object* add_tube = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void late_update() override;
  void on_destroy() override;

  void Close();
  bool showing() const;
  int checks() const { return checks_; }

 private:
  std::vector<puzzle::SessionBottle> checked_;
  int checked_tubes_ = -1;
  int checks_ = 0;
};

// Keeps the board of the level being played in the preference store after every change
// (a pour in flight saved as it will end), and puts it back when the same level is opened
// again; a level won or skipped, or RETRY, drops it.
class BoardResume : public engine::Component {
 public:
  static BoardResume* instance;

  void awake() override;
  void start() override;
  void late_update() override;
  void on_destroy() override;

  // The level a saved board belongs to, or 0 when none is stored (or it is unreadable).
  static int saved_level();
  // Drops the saved board; the board on screen is not saved again before the screen ends.
  static void forget();

 private:
  void save_now();
  bool dropped_ = false;
  bool handed_on_ = false;  // the level was completed (played or skipped)
  std::string saved_;
  std::vector<puzzle::SessionBottle> saved_bottles_;
  std::vector<puzzle::PourInFlight> saved_pours_;
  std::size_t saved_undos_ = 0;
  int saved_tubes_ = -1;
  bool restored_ = false;
};

// The first screen's offer to go on with the level left mid-way: shown while a saved
// board exists, it opens that level, which then comes back where it was left.
class ContinueControl : public engine::Component {
 public:
  ContinueControl();
  engine::Text* caption = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;

  void ContinueClick();
};

}  // namespace decant
