// Starts the advertising-mediation client with the account key and an identifier
// of its own (never the login one), and shows the banner at the bottom once the client is ready.
#pragma once

#include <cstdint>
#include <string>

#include "engine/component.h"
#include "engine/platform/preference_store.h"
#include "engine/signal.h"

namespace decant {

class AppLovin_Init : public engine::Component {
 public:
  std::string bannerAdUnitId;  // empty: the banner unit of the settings

  void fields(engine::Fields& f) override;
  void start() override;
  void on_destroy() override;

  bool banner_requested() const { return banner_requested_; }
  // The advertising network's identifier of this player: random, kept under
  // "adUserId", unrelated to the device identifier that logs the player in.
  static std::string advertising_user_id(engine::PreferenceStore& prefs);

 private:
  void on_initialized();
  engine::Connection initialized_;
  bool banner_requested_ = false;
};

}  // namespace decant
