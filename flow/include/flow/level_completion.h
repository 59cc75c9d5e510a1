// What a completed level means to the player's progress: progress on the backend for
// the player's newest level, the level-complete panel or the replay panel one second
// later. It hears the board's levelCompleted signal and never calls the board back.
#pragma once

#include "engine/signal.h"

namespace decant {

// Subscribes the progression to board_events().levelCompleted, for as long as the
// connection stays (the start-up keeps it for the run).
engine::Connection connect_level_completion();

// One completion of the current board, `completions` counting this board's (1 the
// first time). Only the first counts: a skip rewarded after the last bottle filled
// (or any repeat) must not raise the player's level twice.
void complete_level(int completions);

// The level the current screen's completion asked the backend for, 0 when it asked
// for none. The backend confirms it asynchronously; the panel counts with it meanwhile.
int level_raised_to();

}  // namespace decant
