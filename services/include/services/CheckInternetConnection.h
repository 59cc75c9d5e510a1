// The connectivity watchdog: probes the backend the game plays against every ten
// seconds and keeps the lost-connection panel up, with its try-again button, until a
// probe succeeds. The game needs its backend, not the internet: the embedded backend
// is always there, so with it nothing is probed and the panel never shows. The
// levels need no network (progress and coins wait in the grant queue), so the
// panel's play-offline button puts it away until the connection has come back and
// gone again.
#pragma once

#include <string>

#include "engine/component.h"

namespace engine {
class Text;
struct Settings;
}  // namespace engine

namespace decant {

class CheckInternetConnection : public engine::Component {
 public:
  CheckInternetConnection();
  static constexpr double probe_timeout_seconds = 5;
  static constexpr double probe_interval_seconds = 10;
  // Where the backend server answers whether it is up.
  static constexpr const char* health_path = "/v1/health";

  // The address probed: the settings' probe address when given, else the backend
  // server's health address; empty with the embedded backend (nothing to probe).
  static std::string probe_address(const engine::Settings& settings);

  engine::Object* lost_connection_panel = nullptr;
  engine::Text* message_label = nullptr;
  engine::Object* TryAaginButton = nullptr;
  engine::Object* PlayOfflineButton = nullptr;

  // Starts one probe; the repeating call and the try-again button run it.
  void CheckInternetCon();
  // Puts the panel away while this loss of connection lasts.
  void PlayOffline();

  bool internet_available() const { return isInternetAvailable; }

  void fields(engine::Fields& f) override;
  void awake() override;
  void start() override;
  void update() override;

 private:
  engine::Routine CheckInternetAvailabilityRoutine();

  bool isInternetAvailable = true;
  // Shared by the watchdogs of every screen: the choice holds from screen to screen.
  static inline bool playing_offline_ = false;
};

}  // namespace decant
