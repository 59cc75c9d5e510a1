// The diagnostics log: information, warnings and errors for developers and
// operators. The player never sees it, and no secret is ever written to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine::log {

enum class Level { info, warning, error };

void info(std::string_view message);
void warning(std::string_view message);
void error(std::string_view message);
void write(Level level, std::string_view message);

// Where lines go besides the in-memory record: a file (appended, one line per
// entry) and, when asked, standard error. Safe to call from any thread.
void open_file(const std::string& path);
void close_file();
void set_stderr(bool enabled);

struct Line {
  Level level;
  std::string message;
};

// Lines written since the last call, oldest first; the headless driver's `log`
// command and tests read the log through this.
std::vector<Line> take_recent();
// Every line still held in memory, without taking them.
std::vector<Line> recent();
void clear_recent();

const char* level_name(Level level);

}  // namespace engine::log
