// Who the device and the application are: the device identifier logs the player in to
// the backend and names them to the advertising service, so it must stay the same on
// every run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class DeviceIdentity {
 public:
  virtual ~DeviceIdentity() = default;
  virtual std::string device_id() const = 0;
  virtual std::string application_id() const = 0;
};

// A random 128-bit identifier (32 lowercase hex characters), made on the first run and
// kept in the file "device-id" of the data directory. The identifier is the player's
// account, so the file is never overwritten: one that holds no identifier is moved
// aside as "device-id.corrupt-<time>" (reported in one log line) before a new one is
// made. When the directory cannot be written the identifier lives for this run only,
// and the log says so.
class StoredDeviceIdentity final : public DeviceIdentity {
 public:
  StoredDeviceIdentity(const std::filesystem::path& data_dir, std::string application_id);
  std::string device_id() const override { return device_id_; }
  std::string application_id() const override { return application_id_; }

 private:
  std::string device_id_;
  std::string application_id_;
};

class FixedDeviceIdentity final : public DeviceIdentity {
 public:
  FixedDeviceIdentity(std::string device_id = "0123456789abcdef0123456789abcdef",
                      std::string application_id = "com.decant.game")
      : device_id_(std::move(device_id)), application_id_(std::move(application_id)) {}
  std::string device_id() const override { return device_id_; }
  std::string application_id() const override { return application_id_; }
  void set(std::string device_id, std::string application_id) {
    device_id_ = std::move(device_id);
    application_id_ = std::move(application_id);
  }

 private:
  std::string device_id_;
  std::string application_id_;
};

// 32 lowercase hex characters from the system's random source.
std::string make_random_device_id();

// The identifier a stored text holds, in the form the game logs in with, or nullopt.
// Surrounding white space, a byte-order mark and capital letters are what editors and
// copies add to the 32 hex characters; they are read past, and capitals fold to
// lowercase, the only form the game has ever made an account with.
std::optional<std::string> parse_device_id(std::string_view text);

}  // namespace engine
