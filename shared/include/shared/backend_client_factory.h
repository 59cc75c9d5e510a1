// Makes the backend client the game talks to (a server over HTTP, or the
// service core embedded on a SQLite file) and holds the one the game uses.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "backend/client.h"
#include "engine/result.h"

namespace engine {
struct Settings;
}

namespace decant {

struct BackendClientOptions {
  std::string backend_flag;                 // `--backend URL`; wins over the settings
  std::filesystem::path player_data_dir;    // the embedded database lives here
  std::filesystem::path authored_data_dir;  // its "title" folder seeds a new database
};

struct BackendClientPlan {
  enum class Kind { embedded, http };
  Kind kind = Kind::embedded;
  std::string url;                     // http: the server's address
  std::filesystem::path database_dir;  // embedded
  std::filesystem::path title_dir;     // embedded
};

// `--backend URL`, else the settings' backend address, picks a server; neither
// picks the embedded core. An address that is not http:// or https:// is an error.
engine::Result<BackendClientPlan> plan_backend_client(const BackendClientOptions& options,
                                                      const engine::Settings& settings);
// Replies reach the game through `poster` (the game passes engine::main_thread::post).
std::unique_ptr<backend::Client> make_backend_client(const BackendClientPlan& plan,
                                                     backend::Poster poster);

// The client PlayfabManager picks up when it is created; nullptr until a front
// end installs one. The client must outlive its use.
backend::Client* game_backend();
void set_game_backend(backend::Client* client);

// Owns a client and installs it for its lifetime (a front end's run, a test).
class ScopedGameBackend {
 public:
  explicit ScopedGameBackend(std::unique_ptr<backend::Client> client);
  ~ScopedGameBackend();
  ScopedGameBackend(const ScopedGameBackend&) = delete;
  ScopedGameBackend& operator=(const ScopedGameBackend&) = delete;
  backend::Client& client() const { return *client_; }

 private:
  std::unique_ptr<backend::Client> client_;
  backend::Client* previous_;
};

// The address without any user name or password in it, for the log.
std::string address_for_log(const std::string& url);

}  // namespace decant
