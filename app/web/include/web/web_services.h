// The device services of the browser build: storage, sound, vibration, addresses,
// the screen wake lock, the device identifier and HTTP, each over a page API.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "engine/platform/audio.h"
#include "engine/platform/device_identity.h"
#include "engine/platform/display.h"
#include "engine/platform/http.h"
#include "engine/platform/preference_store.h"
#include "engine/platform/url_opener.h"
#include "engine/platform/vibration.h"

namespace web {

// The preferences as one localStorage value in the preference file's own format (text
// with a length and CRC-32 footer). A write replaces the whole value or nothing, so a
// tab closed mid-save leaves the old state or the new one. Changes of one frame are
// saved together; flush() saves at once. A value that fails its check is kept aside
// under "<key>.corrupt-<time>" and the store starts from what could be read, or empty.
class WebPreferenceStore final : public engine::MemoryPreferenceStore {
 public:
  static constexpr const char* storage_key = "decant.preferences";

  WebPreferenceStore();
  ~WebPreferenceStore() override;
  void flush() override;

 protected:
  void changed() override;

 private:
  void save();

  std::shared_ptr<WebPreferenceStore*> alive_;
  bool dirty_ = false;
  bool save_posted_ = false;
  bool save_failing_ = false;
};

// Made once per browser profile and kept in localStorage.
class WebDeviceIdentity final : public engine::DeviceIdentity {
 public:
  static constexpr const char* storage_key = "decant.device-id";
  explicit WebDeviceIdentity(std::string application_id);
  std::string device_id() const override { return device_id_; }
  std::string application_id() const override { return application_id_; }

 private:
  std::string device_id_;
  std::string application_id_;
};

class WebUrlOpener final : public engine::UrlOpener {
 public:
  // Only the addresses engine::is_openable_address allows, in a new tab.
  bool open_url(const std::string& address) override;
};

class WebDisplaySleep final : public engine::DisplaySleep {
 public:
  void set_keep_awake(bool keep_awake) override;
  bool keep_awake() const override { return keep_awake_; }

 private:
  bool keep_awake_ = false;
};

class WebVibration final : public engine::Vibration {
 public:
  static constexpr int pulse_ms = 60;
  void vibrate() override;
};

class WebAudio final : public engine::Audio {
 public:
  std::shared_ptr<engine::AudioSource> create_source(const std::string& name) override;

 private:
  int next_id_ = 1;
};

// HTTP GET through fetch(). Replies reach the game through engine::main_thread like
// the native client's.
class FetchHttpClient final : public engine::HttpClient {
 public:
  void get(const std::string& url, std::chrono::milliseconds timeout,
           engine::HttpCallback done) override;
};

// The page's fetch() for every caller (HTTP GET and the backend client). `done`
// runs once, posted through engine::main_thread after the reply arrived.
struct FetchRequest {
  std::string method = "GET";
  std::string url;
  std::string ticket;  // sent as a bearer token when not empty
  std::string body;
  std::chrono::milliseconds timeout{10000};
};
void start_fetch(const FetchRequest& request, engine::HttpCallback done);

}  // namespace web
