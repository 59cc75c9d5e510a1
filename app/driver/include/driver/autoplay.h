// Autoplay: plays levels through the real screens as a player would (main menu, level
// selection, the board by the solver's taps, collect, next), one report line a level.
#pragma once

#include <iosfwd>

#include "host/game_host.h"

namespace driver {

struct AutoplayReport {
  int first_level = 0;  // the backend level the run started from
  int played = 0;
  int completed = 0;
};

// Plays `count` levels from the player's backend level on. Returns 0 only when every
// level completed; 1 otherwise (the reason is on `err`).
int run_autoplay(host::GameHost& host, int count, std::ostream& out, std::ostream& err,
                 AutoplayReport* report = nullptr);

}  // namespace driver
