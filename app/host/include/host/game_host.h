// The desktop's and the headless driver's side of the start-up: the data directory,
// the log, the settings file and the device services of this machine, handed to the
// one start-up every front end shares (host/game_start.h). A front end makes a
// GameHost, then steps its runtime and draws its draw list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/runtime.h"

namespace host {

class GameStart;
class SettledBackend;

struct HostOptions {
  // The player's files (preferences, backend database, log); empty: the default.
  std::filesystem::path data_dir;
  // The game's authored data (screens, templates, levels, art); empty: the default.
  std::filesystem::path game_data_dir;
  std::optional<std::filesystem::path> config;
  std::string backend_url;  // overrides the settings; empty: as the settings say
  bool verbose = false;
  std::optional<std::uint64_t> seed;
  // Headless runs use a clock, vibration, audio and network that scripts control.
  bool headless = false;
  // Load the first screen (build index 0) during start().
  bool load_first_screen = true;
  // The screen in pixels; 0 keeps the runtime's default (1080x1920).
  int screen_width = 0, screen_height = 0;
  // The device's languages, most preferred first (locale names such as "ja_JP.UTF-8");
  // the game speaks the first it has until the player chooses one. None: English.
  std::vector<std::string> device_languages;
};

// The languages of this machine's locale: LC_ALL, else LC_MESSAGES, else LANG, as the C
// library chooses the locale of messages.
std::vector<std::string> locale_languages_from_environment();

// $XDG_DATA_HOME/decant, or ~/.local/share/decant.
std::filesystem::path default_data_dir();
// The installed data beside the program when there is one, else the data folder the
// build was made from.
std::filesystem::path default_game_data_dir();

class GameHost {
 public:
  GameHost();
  ~GameHost();
  GameHost(const GameHost&) = delete;
  GameHost& operator=(const GameHost&) = delete;

  // Everything up to the first screen. On failure returns false with one line in
  // error(): the file, the place and the problem.
  bool start(const HostOptions& options);
  const std::string& error() const { return error_; }

  engine::Runtime& runtime();
  const HostOptions& options() const { return options_; }
  const engine::Settings& settings() const { return *settings_; }
  engine::PreferenceStore& prefs() { return *prefs_; }

  // The doubles of a headless run (nullptr otherwise), for the driver's commands.
  engine::FakeClock* fake_clock() { return fake_clock_.get(); }
  engine::FakeHttpClient* fake_http() { return fake_http_.get(); }
  engine::RecordingAudio* recording_audio() { return recording_audio_.get(); }
  engine::RecordingVibration* recording_vibration() { return recording_vibration_.get(); }

  // Front ends that bring their own audio or vibration install them before start().
  void use_audio(std::unique_ptr<engine::Audio> audio) { audio_ = std::move(audio); }
  void use_vibration(std::unique_ptr<engine::Vibration> vibration) {
    vibration_ = std::move(vibration);
  }

  // Saves what must survive; front ends call it on pause and on quit.
  void flush();

  // Headless runs: waits until the backend has answered every request made so far
  // (its replies then run in the next frame). True at once in a windowed run.
  bool settle_backend();

 private:
  bool fail(std::string message);

  HostOptions options_;
  std::string error_;
  std::unique_ptr<engine::Settings> settings_;
  std::unique_ptr<engine::PreferenceStore> prefs_;
  std::unique_ptr<engine::Clock> clock_;
  std::unique_ptr<engine::FakeClock> fake_clock_;
  std::unique_ptr<engine::DeviceIdentity> device_;
  std::unique_ptr<engine::UrlOpener> urls_;
  std::unique_ptr<engine::DisplaySleep> display_;
  std::unique_ptr<engine::Vibration> vibration_;
  std::unique_ptr<engine::RecordingVibration> recording_vibration_;
  std::unique_ptr<engine::Audio> audio_;
  std::unique_ptr<engine::RecordingAudio> recording_audio_;
  std::unique_ptr<engine::HttpClient> http_;
  std::unique_ptr<engine::FakeHttpClient> fake_http_;
  SettledBackend* settled_backend_ = nullptr;  // owned by the game's backend in headless runs
  std::unique_ptr<GameStart> game_;
};

}  // namespace host
