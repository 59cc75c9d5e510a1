// The headless driver's script language: one command a line, '#' starts a comment.
// Parsing is separate from running so a bad line is refused before anything runs.
#pragma once

#include <string>
#include <vector>

namespace driver {

enum class CommandKind {
  screen,      // screen NAME|INDEX
  frames,      // frames N
  wait,        // wait SECONDS
  tap,         // tap PATH
  tap_at,      // tap-at X Y
  pref,        // pref KEY INT
  pref_str,    // pref-str KEY TEXT
  pref_del,    // pref-del KEY
  clock_set,   // clock ISO-8601
  clock_move,  // clock +S / -S
  ads,         // ads fill|nofill|early-close
  net,         // net up|down
  dump,        // dump [PATH]
  expect,      // expect PATH FIELD VALUE
  log,         // log
  expect_log,  // expect-log TEXT: a diagnostics line since the last log or expect-log holds TEXT
  screenshot,  // screenshot FILE.png
  background,  // background: the game goes to the background, as when the window is minimised
  foreground,  // foreground: and comes back
  invariants,  // invariants: check the exploring player's invariants after every frame
  proxy,       // proxy drop-reply|delay|duplicate|pass PATH [BODY-TEXT]: the next such request
  kill,        // kill: the process dies at once (SIGKILL), saving nothing
};

struct Command {
  CommandKind kind;
  int line = 0;
  // Arguments as written; numbers are parsed into the fields below.
  std::vector<std::string> args;
  long long integer = 0;
  double number = 0;
};

struct ParseError {
  int line = 0;
  std::string message;
};

struct Script {
  std::vector<Command> commands;
};

// Parses the whole text. On the first bad line returns false and fills `error`.
bool parse_script(const std::string& text, Script& out, ParseError& error);

// Splits a line into words; a word may be double-quoted to hold spaces.
std::vector<std::string> split_words(const std::string& line);

}  // namespace driver
