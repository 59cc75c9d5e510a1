// Advertising start-up. The account key goes to the client and nowhere else: it is
// never logged.
#include "services/AppLovin_Init.h"

#include "engine/log.h"
#include "engine/platform/device_identity.h"
#include "engine/platform/platform.h"
#include "shared/ads/mediation.h"

namespace decant {

void AppLovin_Init::fields(engine::Fields& f) {
  f("bannerAdUnitId", bannerAdUnitId);
}

void AppLovin_Init::start() {
  const engine::Platform& p = engine::platform();
  if (bannerAdUnitId.empty()) bannerAdUnitId = p.settings.ads_banner_unit;
  ads::MediationClient& client = ads::mediation();
  initialized_ = client.initialized.connect(*this, [this] { on_initialized(); });
  client.set_sdk_key(p.settings.ads_sdk_key);
  client.set_user_id(advertising_user_id(p.prefs));
  client.initialize();
}

// The device identifier is the player's only login secret, so the advertising
// network gets an identifier of its own, made once and kept with the preferences.
std::string AppLovin_Init::advertising_user_id(engine::PreferenceStore& prefs) {
  constexpr const char* key = "adUserId";
  std::string id = prefs.get_string(key, "");
  if (id.empty()) {
    id = engine::make_random_device_id();
    prefs.set_string(key, id);
  }
  return id;
}

void AppLovin_Init::on_destroy() {
  initialized_.disconnect();
}

// Other components initialise the client too, which reports again; one banner is enough.
void AppLovin_Init::on_initialized() {
  if (banner_requested_) return;
  if (bannerAdUnitId.empty()) {
    engine::log::warning("advertising: no banner unit in the settings, so no banner");
    return;
  }
  banner_requested_ = true;
  ads::MediationClient& client = ads::mediation();
  client.create_banner(bannerAdUnitId, ads::BannerPosition::bottom_center);
  client.set_banner_background_color(bannerAdUnitId, engine::Color{0, 0, 0, 1});
  client.show_banner(bannerAdUnitId);
}

}  // namespace decant
