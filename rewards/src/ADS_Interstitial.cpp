// The interstitial component: start-up of the mediation client, loads with retries,
// display of requested interstitials once loaded, revenue forwarding.
#include "rewards/ADS_Interstitial.h"

#include <functional>

#include "engine/log.h"
#include "engine/platform/platform.h"
#include "rewards/ads/ad_reporting.h"

namespace decant {

// Loads interstitial advertisements through the mediation client and displays one when a load that
// a caller asked for arrives. On waking it settles the unit id, starts the client and fills the
// unit; LoadInterstitial and showfullads then set display_wanted_. The client answers through
// events: a loaded event spends that flag on a show, a failed load schedules a retry, and a closed
// or undisplayable interstitial starts a silent refill. InitializeInterstitialAds attaches the
// handlers, so until it has run this component reacts to none of these events.
ADS_Interstitial* ADS_Interstitial::instance = nullptr;

void ADS_Interstitial::fields(engine::Fields& f) {
  f("adUnitId", adUnitId);
  f("initializeOnLoad", initializeOnLoad);
}

void ADS_Interstitial::awake() {
  // A retry keeps whatever the failed load was for; any other call by name asks
  // for an interstitial.
  register_operation("LoadInterstitial", [this] {
    // The delayed retry runs this same operation by name, so retry_due_ is what tells it from a
    // caller's request. Without the flag a failed silent refill would come back as an interstitial
    // on the screen.
    if (retry_due_) {
      retry_due_ = false;
      preload();
    } else {
      LoadInterstitial();
    }
  });
  register_operation("showfullads", [this] { showfullads(); });
  register_operation("InitializeInterstitialAds", [this] { InitializeInterstitialAds(); });
  // An authored id wins over the platform setting. It must be settled before the first preload,
  // which passes it to the client.
  if (adUnitId.empty()) adUnitId = engine::platform().settings.ads_interstitial_unit;
  ads::mediation().initialize();
  // Start-up loads only fill the unit; an interstitial shows when a caller asks.
  preload();
  if (!instance) instance = this;
  // The screen has loaded.
  preload();
  if (initializeOnLoad && !subscribed_to_) {
    InitializeInterstitialAds();
    // InitializeInterstitialAds ends in LoadInterstitial, which sets the flag; it is cleared again
    // so that subscribing at start-up does not count as a request.
    display_wanted_ = false;
  }
}

void ADS_Interstitial::start() {}

void ADS_Interstitial::on_destroy() {
  // The handlers are bound to this object, so they have to be removed before it goes away.
  unsubscribe();
  if (instance == this) instance = nullptr;
}

void ADS_Interstitial::preload() {
  engine::log::info("in LoadInterstitial");
  ads::mediation().load_interstitial(adUnitId);
}

void ADS_Interstitial::LoadInterstitial() {
  display_wanted_ = true;
  preload();
}

void ADS_Interstitial::showfullads() {
  ads::mediation().show_interstitial(adUnitId);
  LoadInterstitial();
}

void ADS_Interstitial::InitializeInterstitialAds() {
  // A repeated call adds no second set of handlers, which would count each failure twice, but it
  // still asks for an interstitial.
  if (!subscribed_to_) {
    ads::MediationClient& m = ads::mediation();
    ads::InterstitialEvents& e = m.interstitial;
    using std::placeholders::_1;
    using std::placeholders::_2;
    using std::placeholders::_3;
    tokens_[0] =
        e.loaded.add(std::bind(&ADS_Interstitial::OnInterstitialLoadedEvent, this, _1, _2));
    tokens_[1] = e.load_failed.add(
        std::bind(&ADS_Interstitial::OnInterstitialLoadFailedEvent, this, _1, _2));
    tokens_[2] =
        e.displayed.add(std::bind(&ADS_Interstitial::OnInterstitialDisplayedEvent, this, _1, _2));
    tokens_[3] =
        e.clicked.add(std::bind(&ADS_Interstitial::OnInterstitialClickedEvent, this, _1, _2));
    tokens_[4] =
        e.hidden.add(std::bind(&ADS_Interstitial::OnInterstitialHiddenEvent, this, _1, _2));
    tokens_[5] = e.display_failed.add(
        std::bind(&ADS_Interstitial::OnInterstitialAdFailedToDisplayEvent, this, _1, _2, _3));
    tokens_[6] = e.revenue_paid.add(
        std::bind(&ADS_Interstitial::OnInterstitialAdRevenuePaidEvent, this, _1, _2));
    subscribed_to_ = &m;
  }
  LoadInterstitial();
}

void ADS_Interstitial::unsubscribe() {
  if (!subscribed_to_) return;
  // Each token goes back to the event that issued it, so the indices must match those in
  // InitializeInterstitialAds.
  ads::InterstitialEvents& e = subscribed_to_->interstitial;
  e.loaded.remove(tokens_[0]);
  e.load_failed.remove(tokens_[1]);
  e.displayed.remove(tokens_[2]);
  e.clicked.remove(tokens_[3]);
  e.hidden.remove(tokens_[4]);
  e.display_failed.remove(tokens_[5]);
  e.revenue_paid.remove(tokens_[6]);
  subscribed_to_ = nullptr;
}

void ADS_Interstitial::OnInterstitialLoadedEvent(const std::string& unit, const ads::AdInfo&) {
  // Only a load somebody asked for is displayed; the refill after a closed
  // interstitial would otherwise show the next one at once, for ever.
  if (display_wanted_) {
    // Cleared before the show, so one request leads to one display.
    display_wanted_ = false;
    ads::mediation().show_interstitial(unit);
  }
  retryAttempt = 0;
}

// display_wanted_ is left as it is, so a request outlives the failure and is met by the retry that
// succeeds. The counter is raised first: three failures in a row ask for the delays of attempts 1,
// 2 and 3, and a successful load sets it back to 0.
void ADS_Interstitial::OnInterstitialLoadFailedEvent(const std::string&, const ads::ErrorInfo&) {
  ++retryAttempt;
  retry_due_ = true;
  invoke("LoadInterstitial", ads::retry_delay_seconds(retryAttempt));
}

void ADS_Interstitial::OnInterstitialDisplayedEvent(const std::string&, const ads::AdInfo&) {}

void ADS_Interstitial::OnInterstitialClickedEvent(const std::string&, const ads::AdInfo&) {}

void ADS_Interstitial::OnInterstitialHiddenEvent(const std::string&, const ads::AdInfo&) {
  preload();
}

void ADS_Interstitial::OnInterstitialAdFailedToDisplayEvent(const std::string&,
                                                            const ads::ErrorInfo&,
                                                            const ads::AdInfo&) {
  preload();
}

void ADS_Interstitial::OnInterstitialAdRevenuePaidEvent(const std::string&,
                                                        const ads::AdInfo& adInfo) {
  ads::forward_revenue(adInfo);
}

}  // namespace decant
