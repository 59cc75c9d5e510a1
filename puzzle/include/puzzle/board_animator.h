// The board's animator: the session changes at once (a pour begins, lands, commits) and
// the animator plays each pour in flight on its bottles, telling the session when the
// tilt ends and when the source is home. It keeps the bottles by their place in the
// session and nothing of the board itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "puzzle/board_session.h"

namespace decant {

class Bottlecontroller;
class LevelContainer;

class BoardAnimator {
 public:
  explicit BoardAnimator(LevelContainer& board) : board_(board) {}

  // The bottle at the session's next place (bottles are added in session order).
  void add(Bottlecontroller& bottle);
  Bottlecontroller* bottle(int index) const;

  // A pour from `source` into `target`, the player's or the hint's: the session begins
  // it and `source` plays it. The session's refusal otherwise, and nothing changes.
  puzzle::PourRefusal pour(Bottlecontroller& source, Bottlecontroller& target);
  // The pour `source` plays, or nullptr.
  const puzzle::PourInFlight* pour_of(const Bottlecontroller& source) const;
  // The end of the tilt may land the pour: what is on its way into the source has landed.
  bool may_land(const Bottlecontroller& source) const;
  // The end of the tilt: the layers move in the session and the target shows them.
  void land(Bottlecontroller& source);
  // The source is home: the pour leaves the session's pours in flight.
  void arrive(Bottlecontroller& source);
  // Every bottle shows the session again (after undo or a restored board).
  void show_session();

  // Where what the bottles draw differs from the session's layers: the first bottle
  // (in session order) whose fill is not its count's or whose slots below its count are
  // drawn in other colours; empty when they agree. Meaningful once no pour is in flight.
  std::string drawn_differs_from_session() const;

  // Told of every landing, for tests that replay the landings as single pours.
  static std::function<void(const puzzle::PourInFlight&)> landing_observer;

 private:
  puzzle::BoardSession& session() const;

  LevelContainer& board_;
  std::vector<Bottlecontroller*> bottles_;
};

}  // namespace decant
