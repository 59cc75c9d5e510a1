// The device identifier, made once from the system's random source and kept in the
// data directory.
#include "engine/platform/device_identity.h"

#include <random>

#include "engine/log.h"
#include "engine/platform/atomic_file.h"

namespace engine {
namespace {

// Accepts exactly the form make_random_device_id produces: 32 lowercase hex digits. Uppercase is
// refused.
bool is_device_id(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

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

// Uses the stored identifier when it is valid and leaves the file untouched. A missing, unreadable
// or malformed file leads to a new identifier, written over the old content. If that write fails,
// the new one still serves for this run.
StoredDeviceIdentity::StoredDeviceIdentity(const std::filesystem::path& data_dir,
                                           std::string application_id)
    : application_id_(std::move(application_id)) {
  std::filesystem::path file = data_dir / "device-id";
  if (auto text = read_whole_file(file)) {
    // The file is written with a trailing newline, which must be stripped before the length check.
    std::string_view id = *text;
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.remove_suffix(1);
    if (is_device_id(id)) {
      device_id_ = std::string(id);
      return;
    }
    log::warning("device identifier file " + file.string() + " is not valid; making a new one");
  }
  device_id_ = make_random_device_id();
  std::string error = write_file_atomically(file, device_id_ + "\n");
  if (!error.empty())
    log::warning("cannot keep the device identifier in " + file.string() + " (" + error +
                 "); it will change on the next run");
}

}  // namespace engine
