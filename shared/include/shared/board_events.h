// What happens on the board, said by the puzzle for any feature to hear. The puzzle
// never waits for an answer and is never called back: a subscriber acts on its own
// components (the level-complete panel, the backend progress, sounds, statistics).
#pragma once

#include "engine/signal.h"

namespace decant {

struct BoardEvents {
  // A pour left its bottle; the layers are on their way.
  engine::Signal<> pourStarted;
  // A pouring bottle is home again and can be tapped.
  engine::Signal<> pourSettled;
  // A bottle holds four layers of one colour.
  engine::Signal<> bottleFilled;
  // The level is complete, by play or by the rewarded skip. The argument counts the
  // completions of this board, 1 the first time: a skip rewarded after the last
  // bottle filled (or any repeat) arrives with 2 and must not count again.
  engine::Signal<int> levelCompleted;
};

// The game's one board: only one gameplay screen runs at a time.
BoardEvents& board_events();

}  // namespace decant
