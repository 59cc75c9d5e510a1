// The connectivity watchdog. Probes run as routines awaiting the HTTP reply, so
// several may be in flight at once and the last to finish decides the state.
#include "services/CheckInternetConnection.h"

#include <chrono>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/platform/settings.h"
#include "engine/text.h"

namespace decant {
namespace {

constexpr const char* kLoading = "connection.loading";
constexpr const char* kConnectionLost = "connection.lost";

bool probe_failed(const engine::HttpResponse& r) {
  // A redirect that was followed ends in its final status; anything from 400 up
  // is the server refusing, which counts as no usable connection.
  return !r.error.empty() || r.status == 0 || r.status >= 400;
}

void set_active(engine::Object* o, bool active) {
  if (o && o->active_self() != active) o->set_active(active);
}

}  // namespace

std::string CheckInternetConnection::probe_address(const engine::Settings& settings) {
  if (!settings.connectivity_probe_url.empty()) return settings.connectivity_probe_url;
  const std::string& server = settings.backend_url;
  if (server.empty()) return {};
  // The server's own root: a path or query in its address names no health page.
  const size_t scheme_end = server.find("://");
  const size_t authority_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const size_t authority_end = server.find_first_of("/?#", authority_start);
  return server.substr(0, authority_end) + health_path;
}

void CheckInternetConnection::fields(engine::Fields& f) {
  f("lost_connection_panel", lost_connection_panel);
  f("message_label", message_label);
  f("TryAaginButton", TryAaginButton);
  f("PlayOfflineButton", PlayOfflineButton);
}

// Registered on creation so the try-again button finds it from the first tap.
CheckInternetConnection::CheckInternetConnection() {
  register_operation("CheckInternetCon", [this] { CheckInternetCon(); });
  register_operation("PlayOffline", [this] { PlayOffline(); });
}

void CheckInternetConnection::awake() {}

void CheckInternetConnection::start() {
  set_active(lost_connection_panel, false);
  CheckInternetCon();
  invoke_repeating("CheckInternetCon", 0, probe_interval_seconds);
}

void CheckInternetConnection::CheckInternetCon() {
  start_routine(CheckInternetAvailabilityRoutine());
}

void CheckInternetConnection::PlayOffline() {
  playing_offline_ = true;
  set_active(lost_connection_panel, false);
}

engine::Routine CheckInternetConnection::CheckInternetAvailabilityRoutine() {
  const std::string address = probe_address(engine::platform().settings);
  if (address.empty()) {
    // The backend runs inside the game, so it is reachable whatever the network does.
    isInternetAvailable = true;
    set_active(lost_connection_panel, false);
    co_return;
  }
  engine::Completion<engine::HttpResponse> reply;
  const auto timeout =
      std::chrono::milliseconds(static_cast<long long>(probe_timeout_seconds * 1000));
  engine::set_text_key(message_label, kLoading);
  set_active(TryAaginButton, false);
  set_active(PlayOfflineButton, false);
  // The callback holds only the completion, so a reply after this component is
  // gone lands nowhere.
  engine::platform().http.get(address, timeout,
                              [reply](const engine::HttpResponse& r) { reply.complete(r); });
  const engine::HttpResponse response = co_await reply;
  if (probe_failed(response)) {
    isInternetAvailable = false;
    engine::log::error("Internet connection lost!");
  } else {
    isInternetAvailable = true;
    playing_offline_ = false;
    set_active(lost_connection_panel, false);
  }
}

void CheckInternetConnection::update() {
  if (isInternetAvailable || playing_offline_) return;
  set_active(lost_connection_panel, true);
  set_active(TryAaginButton, true);
  set_active(PlayOfflineButton, true);
  if (message_label) {
    set_active(&message_label->object(), true);
    message_label->set_key(kConnectionLost);
  }
}

}  // namespace decant
