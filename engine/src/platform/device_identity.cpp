// The device identifier, made once from the system's random source and kept in the
// data directory.
#include "engine/platform/device_identity.h"

#include <chrono>
#include <random>
#include <system_error>

#include "engine/log.h"
#include "engine/platform/atomic_file.h"
#include "engine/platform/time_text.h"

namespace engine {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A free name beside `file` for a copy kept for inspection: a second damaged file within
// the same second must not replace the first one's copy.
std::filesystem::path aside_name(const std::filesystem::path& file) {
  using namespace std::chrono;
  std::filesystem::path base = file;
  base += ".corrupt-" + format_compact(time_point_cast<milliseconds>(system_clock::now()));
  std::filesystem::path candidate = base;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(candidate, ec) && n < 1000; ++n) {
    candidate = base;
    candidate += "-" + std::to_string(n);
  }
  return candidate;
}

}  // namespace

std::optional<std::string> parse_device_id(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (text.size() != 32) return std::nullopt;
  std::string id;
  for (char c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    id += c;
  }
  return id;
}

std::string make_random_device_id() {
  std::random_device source;  // /dev/urandom on Linux
  static const char digits[] = "0123456789abcdef";
  std::string id;
  // Four words of eight digits give the 32 characters. The lowest four bits come first, so
  // 0x1234ABCD is written as "dcba4321".
  for (int word = 0; word < 4; ++word) {
    unsigned value = source();
    for (int nibble = 0; nibble < 8; ++nibble) {
      id += digits[value & 0xF];
      value >>= 4;
    }
  }
  return id;
}

StoredDeviceIdentity::StoredDeviceIdentity(const std::filesystem::path& data_dir,
                                           std::string application_id)
    : application_id_(std::move(application_id)) {
  std::filesystem::path file = data_dir / "device-id";
  std::error_code ec;
  std::optional<std::string> text = read_whole_file(file);
  if (text) {
    if (auto id = parse_device_id(*text)) {
      // Read as it stands: rewriting a readable file could only lose what it holds.
      device_id_ = std::move(*id);
      return;
    }
  }
  device_id_ = make_random_device_id();
  if (text || std::filesystem::exists(file, ec)) {
    // The old file may be all that names the player's account: keep it for recovery,
    // and write the new identifier only once it is safely out of the way. The line
    // names no identifier, which is the player's login.
    std::filesystem::path aside = aside_name(file);
    std::filesystem::rename(file, aside, ec);
    if (ec) {
      log::error("device identifier file " + file.string() +
                 (text ? " holds no identifier" : " cannot be read") +
                 " and cannot be moved aside (" + ec.message() +
                 "); it is left as it is and this run plays as a new player");
      return;
    }
    log::error("device identifier file " + file.string() +
               (text ? " holds no identifier" : " cannot be read") + "; moved to " +
               aside.filename().string() + "; playing as a new player");
  }
  std::string error = write_file_atomically(file, device_id_ + "\n");
  if (!error.empty())
    log::warning("cannot keep the device identifier in " + file.string() + " (" + error +
                 "); it will change on the next run");
}

}  // namespace engine
