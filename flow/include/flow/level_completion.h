// The level-complete hand-off of the board: progress on the backend for the player's
// newest level, the level-complete panel or the replay panel one second later.
#pragma once

namespace decant {

class GameManager;

// Installs the hand-off that GameManager::MakeLevelComplete runs. Idempotent.
void install_level_completion();

// One board's hand-off. Only its first call counts: a skip rewarded after the
// last bottle filled (or any repeat) must not raise the player's level twice.
void complete_level(GameManager& board);

// The level the current board's hand-off asked the backend for, 0 when it asked for
// none. The backend confirms it asynchronously; the panel counts with it meanwhile.
int level_raised_to();

}  // namespace decant
