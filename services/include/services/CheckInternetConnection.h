// The connectivity watchdog: probes a public web page every ten seconds and keeps
// the lost-connection panel up, with its try-again button, until a probe succeeds.
#pragma once

#include "engine/component.h"

namespace engine {
class Text;
}

namespace decant {

class CheckInternetConnection : public engine::Component {
 public:
  static constexpr double probe_timeout_seconds = 5;
  static constexpr double probe_interval_seconds = 10;
  // Used when the settings name no probe address.
  static constexpr const char* default_probe_url = "http://example.com/";

  engine::Object* lost_connection_panel = nullptr;
  engine::Text* message_label = nullptr;
  engine::Object* TryAaginButton = nullptr;

  // Starts one probe; the repeating call and the try-again button run it.
  void CheckInternetCon();

  bool internet_available() const { return isInternetAvailable; }

  void fields(engine::Fields& f) override;
  void awake() override;
  void start() override;
  void update() override;

 private:
  engine::Routine CheckInternetAvailabilityRoutine();

  bool isInternetAvailable = true;
};

}  // namespace decant
