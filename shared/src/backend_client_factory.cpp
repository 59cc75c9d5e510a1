// Chooses and makes the game's backend client, and holds the one in use.
#include "shared/backend_client_factory.h"

#include <utility>

#include "engine/log.h"
#include "engine/platform/settings.h"

namespace decant {

namespace {

backend::Client*& installed() {
  static backend::Client* client = nullptr;
  return client;
}

bool starts_with(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

bool is_web_address(const std::string& url) {
  const char* schemes[] = {"http://", "https://"};
  for (const char* scheme : schemes)
    if (starts_with(url, scheme) && url.size() > std::string(scheme).size()) return true;
  return false;
}

}  // namespace

engine::Result<BackendClientPlan> plan_backend_client(const BackendClientOptions& options,
                                                      const engine::Settings& settings) {
  BackendClientPlan plan;
  const bool from_flag = !options.backend_flag.empty();
  const std::string& url = from_flag ? options.backend_flag : settings.backend_url;
  if (!url.empty()) {
    if (!is_web_address(url))
      return engine::Status::failure(std::string(from_flag ? "--backend" : "backend.url") +
                                     ": expected an http:// or https:// address, got \"" +
                                     address_for_log(url) + "\"");
    plan.kind = BackendClientPlan::Kind::http;
    plan.url = url;
    return plan;
  }
  if (options.player_data_dir.empty())
    return engine::Status::failure("the embedded backend needs a data directory");
  plan.kind = BackendClientPlan::Kind::embedded;
  plan.database_dir = options.player_data_dir;
  if (!options.authored_data_dir.empty()) plan.title_dir = options.authored_data_dir / "title";
  return plan;
}

std::unique_ptr<backend::Client> make_backend_client(const BackendClientPlan& plan,
                                                     backend::Poster poster) {
  if (plan.kind == BackendClientPlan::Kind::http) {
    engine::log::info("Backend: server at " + address_for_log(plan.url));
    return backend::make_http_client(backend::HttpOptions{plan.url}, std::move(poster));
  }
  engine::log::info("Backend: embedded, database in " + plan.database_dir.string());
  backend::EmbeddedOptions embedded;
  embedded.data_dir = plan.database_dir.string();
  embedded.title_dir = plan.title_dir.string();
  return backend::make_embedded_client(std::move(embedded), std::move(poster));
}

backend::Client* game_backend() {
  return installed();
}

void set_game_backend(backend::Client* client) {
  installed() = client;
}

ScopedGameBackend::ScopedGameBackend(std::unique_ptr<backend::Client> client)
    : client_(std::move(client)), previous_(game_backend()) {
  set_game_backend(client_.get());
}

ScopedGameBackend::~ScopedGameBackend() {
  set_game_backend(previous_);
}

std::string address_for_log(const std::string& url) {
  // "scheme://user:password@host/..." must not reach the log with its password.
  const size_t scheme_end = url.find("://");
  const size_t authority_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const size_t authority_end = url.find_first_of("/?#", authority_start);
  const size_t at = url.rfind('@', authority_end == std::string::npos ? url.size() : authority_end);
  if (at == std::string::npos || at < authority_start) return url;
  return url.substr(0, authority_start) + url.substr(at + 1);
}

}  // namespace decant
