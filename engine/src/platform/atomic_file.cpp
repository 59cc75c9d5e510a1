// Crash-safe file replacement with POSIX calls, and the checksum our files carry.
#include "engine/platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace engine {
namespace {

// Reads errno, so it must be called before any cleanup such as close or unlink, which may
// overwrite it.
std::string failure(const char* step) {
  return std::string(step) + ": " + std::strerror(errno);
}

// write may accept only part of the data, so the loop drops what was taken and continues with the
// rest. A call interrupted by a signal is retried.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

// Returns an empty string on success, otherwise the failed step and its reason. The order matters:
// data is written and synced under a temporary name before the rename, so readers of path see the
// old content or the complete new one.
std::string write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "create directory: " + ec.message();

  // The process id keeps two processes on the same directory from sharing a temporary.
  std::filesystem::path temp = path;
  // The temporary sits beside the target because rename cannot cross file systems.
  temp += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failure("open temporary");
  if (!write_all(fd, bytes)) {
    std::string error = failure("write");
    ::close(fd);
    ::unlink(temp.c_str());
    return error;
  }
  if (::fsync(fd) != 0) {
    std::string error = failure("fsync");
    ::close(fd);
    ::unlink(temp.c_str());
    return error;
  }
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string error = failure("rename");
    ::unlink(temp.c_str());
    return error;
  }
  // Without this the rename itself may not survive a power loss.
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place here, so failing to open the directory is not reported as an
  // error.
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

// With POSIX calls rather than streams: the game reads all its data through here,
// and the browser build then carries no stream library.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string contents;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0)
    contents.reserve(static_cast<size_t>(info.st_size));
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return contents;
}

// The common reflected CRC-32, one table lookup per byte. The table is built once, on first call.
// Empty input gives 0, as the starting value and the final inversion cancel out.
unsigned crc32(std::string_view bytes) {
  static const std::array<unsigned, 256> table = [] {
    std::array<unsigned, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  unsigned crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace engine
