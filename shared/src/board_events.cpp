// The board's events live for the whole run, so subscribers installed at start-up
// hear every board the player plays.
#include "shared/board_events.h"

namespace decant {

BoardEvents& board_events() {
  static BoardEvents events;
  return events;
}

}  // namespace decant
