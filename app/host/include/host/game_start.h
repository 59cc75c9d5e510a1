// The one start-up of the game, used by the desktop, the headless driver and the
// browser build: each front end brings its device services, settings and backend
// client, and this puts the game together on them in one order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/client.h"
#include "engine/platform/platform.h"
#include "engine/result.h"
#include "engine/runtime.h"
#include "engine/signal.h"

namespace decant {
class ScopedGameBackend;
}

namespace host {

// Every library's components under the names screen files use: the shared layer, the
// puzzle, flow, rewards, services and widgets. A repeat is harmless.
void register_game_components();

// The hand-offs between features, all in this one place: each feature emits what
// happened through the shared layer's signals and these connections say who hears it.
// They last as long as the returned object.
class GameLinks {
 public:
  std::vector<engine::ScopedConnection> connections;
};
GameLinks connect_game_features();

// Loads the string table of `game_data_dir` and speaks the player's stored choice, else
// the first of the device's languages the game has, else English.
void choose_language(const std::filesystem::path& game_data_dir,
                     const std::vector<std::string>& device_languages);

// What a front end brings to the start-up.
struct GameStartInputs {
  // The device services (they must outlive the game).
  engine::Platform platform;
  // The game's authored data (screens, templates, levels, art).
  std::string game_data_dir;
  // The backend client the game talks through; installed as the game's one client.
  std::unique_ptr<backend::Client> backend;
  // The player's files, for the attribution log and its delivery queue; empty keeps
  // their records in memory (the browser).
  std::filesystem::path player_data_dir;
  // The game's random source; none: a seed from the device.
  std::optional<std::uint64_t> seed;
  // The screen in pixels, when the front end knows it before the first frame.
  std::optional<std::pair<int, int>> screen_size;
  // Load the first screen (build index 0) during start().
  bool load_first_screen = true;
  // The device's languages, most preferred first; the first the game has is its
  // language until the player picks one in the settings.
  std::vector<std::string> device_languages = {};
};

// The game as start() leaves it: the settings in the log, the random source seeded,
// the device services installed, the backend client the game's, every component
// registered, the features connected, the runtime made current with its first screen.
// Destroying it undoes this in reverse order.
class GameStart {
 public:
  GameStart();
  ~GameStart();
  GameStart(const GameStart&) = delete;
  GameStart& operator=(const GameStart&) = delete;

  // On failure, the first screen's load error.
  engine::Status start(GameStartInputs inputs);

  engine::Runtime& runtime() { return *runtime_; }
  bool started() const { return runtime_ != nullptr; }

 private:
  std::unique_ptr<engine::ScopedPlatform> installed_;
  std::unique_ptr<decant::ScopedGameBackend> backend_;
  GameLinks links_;
  std::unique_ptr<engine::Runtime> runtime_;
};

}  // namespace host
