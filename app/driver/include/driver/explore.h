// The exploring player: plays the real game as a restless player would, one step
// at a time chosen at random among what a player can do at that moment (tap a
// button that is visible and usable, tap a bottle, tap empty space, wait, go to
// the background and back, lose and regain the network, change how advertisements
// behave, move the device clock), with the invariants checked after every frame.
// Every step is written as ordinary driver commands, so when an invariant breaks
// the steps are a script; it is shrunk (delta debugging) to the fewest steps that
// still break the same invariant.
//
// Every run of the game (the exploration and each replay while shrinking) happens
// in a child process forked from a process that has not started a game, so each
// starts as a fresh `decant --headless` would and nothing carries over.
//
// A run starts from a state the seed picks (the backend level anywhere from 1 to
// 3,000 and some coins, granted as an operator would before the game starts; tool
// stocks, owned skins and backgrounds, sometimes a board left mid-level), and its
// `kill` steps end the game process by SIGKILL: the next session starts a new one
// on the files exactly as the kill left them. Even seeds play against a decant-backend
// server of the run's own through the driver's lossy proxy, which loses, holds back
// and repeats replies; odd seeds on the embedded backend.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "driver/invariants.h"
#include "host/game_host.h"

namespace driver {

struct ExploreOptions {
  long long frames = 0;
  std::uint64_t seed = 0;
  // The game's start-up options; data_dir is the explorer's own folder, which holds
  // a player folder per run ("run", "replay") and the written script.
  host::HostOptions host;
  // Called after the game has started in each run (tests plant faults here).
  std::function<void(host::GameHost&)> on_start;
  // Shrinking stops after this many replays, keeping the shortest script so far.
  int max_replays = 400;
  // Replays run side by side while shrinking; the script found depends on this
  // number (through the budget), never on the machine.
  int parallel_replays = 4;
  // A server and the lossy proxy (true), the embedded backend (false); none: by the
  // seed (even seeds: the server).
  std::optional<bool> server;
  // The decant-backend program; empty: the one beside this program.
  std::filesystem::path backend_program;
  // Whether the explorer kills the game now and then (a seed's start may still do so).
  bool kills = true;
  // Start from the seed's state; false: a new player on a fresh install.
  bool varied_start = true;
};

struct RunOutcome {
  long long frames = 0;
  double seconds = 0;
  std::vector<std::string> steps;  // each one or more script lines
  std::optional<Broken> broken;    // "crash" when the game process died
  long long broken_step = -1;      // index into steps
  // Replays: steps that could not run (a tap on a control no longer there) and
  // were passed over, which changes nothing in the game.
  std::vector<long long> skipped;
  std::string error;  // the game did not start, or a step did not run
  // The session ended at a `kill` step (its index in the session's steps): the run
  // goes on in a new game process. Over a whole run: the kills it went through.
  bool killed = false;
  long long kill_step = -1;
  int kills = 0;
  // What the lossy proxy did to the run's requests: replies lost, held back, repeated.
  long long lost_replies = 0, delayed_replies = 0, duplicated_requests = 0;
};

struct ExploreResult {
  RunOutcome run;
  // When an invariant broke: the shrunk steps, whether they were seen to break it
  // again, the replays spent, and the script written.
  std::vector<std::string> shrunk;
  bool reproduced = false;
  int replays = 0;
  std::filesystem::path script;
};

// Explores, shrinks what it finds and writes the script; prints a summary on `out`.
ExploreResult explore(const ExploreOptions& options, std::ostream& out);

// Replays steps in a fresh child run with the invariants on; the outcome says
// which broke and at which step.
RunOutcome replay(const ExploreOptions& options, const std::vector<std::string>& steps);

// The script text of a step list, with the `invariants` line first.
std::string script_text(const std::vector<std::string>& steps);

// `decant --headless --explore`: 0 when nothing broke, 1 when something did.
int run_explore(const ExploreOptions& options, std::ostream& out, std::ostream& err);

}  // namespace driver
