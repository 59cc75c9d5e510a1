// One mutex guards the log because worker threads (HTTP, database) write to it too.
#include "engine/log.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace engine::log {
namespace {

// Bounded, so a chatty long run cannot grow memory without limit.
constexpr std::size_t kMaxRecent = 4096;

// All fields are guarded by mutex. A null file means no log file is open, and recent fills up
// whether or not a file or stderr is in use.
struct Sink {
  std::mutex mutex;
  std::FILE* file = nullptr;
  bool to_stderr = false;
  std::deque<Line> recent;
};

// The function-local static is built on first use, so logging already works while other globals
// are being constructed.
Sink& sink() {
  static Sink s;
  return s;
}

}  // namespace

const char* level_name(Level level) {
  switch (level) {
    case Level::info:
      return "info";
    case Level::warning:
      return "warning";
    case Level::error:
      return "error";
  }
  return "info";
}

// The lock is held across all three outputs, so lines from different threads neither mix nor land
// in a different order. std::mutex is not recursive, so nothing called under it may log.
void write(Level level, std::string_view message) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.file) {
    // A string_view need not end in a null byte, hence the explicit length in the format.
    std::fprintf(s.file, "[%s] %.*s\n", level_name(level), static_cast<int>(message.size()),
                 message.data());
    // Flushing each line keeps it in the file even if the process crashes right after.
    std::fflush(s.file);
  }
  if (s.to_stderr) {
    std::fprintf(stderr, "[%s] %.*s\n", level_name(level), static_cast<int>(message.size()),
                 message.data());
  }
  s.recent.push_back(Line{level, std::string(message)});
  // With 4096 lines held, the next one makes 4097 and the oldest is dropped.
  if (s.recent.size() > kMaxRecent) s.recent.pop_front();
}

void info(std::string_view message) {
  write(Level::info, message);
}
void warning(std::string_view message) {
  write(Level::warning, message);
}
void error(std::string_view message) {
  write(Level::error, message);
}

void open_file(const std::string& path) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fclose(s.file);
  // Append mode keeps what earlier runs wrote. If the open fails, file is null and write simply
  // skips it.
  s.file = std::fopen(path.c_str(), "a");
}

void close_file() {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
}

void set_stderr(bool enabled) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  s.to_stderr = enabled;
}

// Copying and clearing under one lock means a line written by another thread is either returned
// here or left for the next call, whereas recent leaves the lines in place.
std::vector<Line> take_recent() {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  std::vector<Line> out(s.recent.begin(), s.recent.end());
  s.recent.clear();
  return out;
}

std::vector<Line> recent() {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  return {s.recent.begin(), s.recent.end()};
}

void clear_recent() {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  s.recent.clear();
}

}  // namespace engine::log
