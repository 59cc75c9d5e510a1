// The interstitial component: start-up of the mediation client, loads with retries,
// display of requested interstitials once loaded, revenue forwarding.
#include "rewards/ADS_Interstitial.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "rewards/ads/ad_reporting.h"
#include "shared/board_tools.h"

namespace decant {
namespace {

// A pour the player can see: the level-complete panel hides the board, and a bottle
// still on its way home behind it is no reason to wait.
bool pour_in_flight() {
  const BoardTools* board = BoardTools::current;
  return board && board->pour_in_sight();
}

double frequency_cap_seconds() {
  return std::max(0.0, engine::platform().settings.ads_interstitial_min_interval_s);
}

}  // namespace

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

ADS_Interstitial::ADS_Interstitial() {
  register_operation("LoadInterstitial", [this] { load_or_retry(); });
  register_operation("showfullads", [this] { showfullads(); });
  register_operation("InitializeInterstitialAds", [this] { InitializeInterstitialAds(); });
}

void ADS_Interstitial::awake() {
  // A retry keeps whatever the failed load was for; any other call by name asks
  // for an interstitial.
  if (adUnitId.empty()) adUnitId = engine::platform().settings.ads_interstitial_unit;
  ads::mediation().initialize();
  // Start-up loads only fill the unit; an interstitial shows when a caller asks.
  preload();
  if (!instance) {
    instance = this;
    InterstitialAdvertisement::current = this;
  }
  // The screen has loaded.
  preload();
  if (initializeOnLoad && !subscribed_to_) {
    InitializeInterstitialAds();
    display_wanted_ = false;
  }
}

void ADS_Interstitial::start() {}

double ADS_Interstitial::now() const {
  return time().unscaled_time;
}

double ADS_Interstitial::cap_remaining() const {
  if (!last_shown_at_) return 0;
  return std::max(0.0, *last_shown_at_ + frequency_cap_seconds() - now());
}

void ADS_Interstitial::update() {
  if (!at_rest_ || pour_in_flight()) {
    if (at_rest_ && now() >= at_rest_->until) {
      at_rest_.reset();
      engine::log::info("interstitial dropped: the board did not come to rest in time");
    }
    if (at_rest_) runtime().request_frame_in(at_rest_->until - now());
    return;
  }
  const std::string unit = at_rest_->unit;
  at_rest_.reset();
  display(unit);
}

void ADS_Interstitial::display(const std::string& unit) {
  if (const double wait = cap_remaining(); wait > 0) {
    engine::log::info("interstitial not shown: the frequency cap allows the next in " +
                      std::to_string(static_cast<int>(std::ceil(wait))) + " s");
    return;
  }
  // Never over a pour: the player would lose sight of the move just made.
  if (pour_in_flight()) {
    if (!at_rest_) at_rest_ = AtRest{unit, now() + kRestWaitSeconds};
    return;
  }
  shown_before_ = last_shown_at_;
  last_shown_at_ = now();
  ads::mediation().show_interstitial(unit);
}

void ADS_Interstitial::on_destroy() {
  unsubscribe();
  if (instance == this) instance = nullptr;
  if (InterstitialAdvertisement::current == this) InterstitialAdvertisement::current = nullptr;
}

void ADS_Interstitial::preload() {
  engine::log::info("in LoadInterstitial");
  ads::mediation().load_interstitial(adUnitId);
}

void ADS_Interstitial::LoadInterstitial() {
  // Under the cap the unit is still filled, but nothing is waited for.
  display_wanted_ = cap_remaining() <= 0;
  preload();
}

void ADS_Interstitial::showfullads() {
  display(adUnitId);
  LoadInterstitial();
}

void ADS_Interstitial::InitializeInterstitialAds() {
  if (!subscribed_to_) {
    ads::MediationClient& m = ads::mediation();
    ads::InterstitialEvents& e = m.interstitial;
    using std::placeholders::_1;
    using std::placeholders::_2;
    using std::placeholders::_3;
    connections_[0] = e.loaded.connect(
        *this, std::bind(&ADS_Interstitial::OnInterstitialLoadedEvent, this, _1, _2));
    connections_[1] = e.load_failed.connect(
        *this, std::bind(&ADS_Interstitial::OnInterstitialLoadFailedEvent, this, _1, _2));
    connections_[2] = e.displayed.connect(
        *this, std::bind(&ADS_Interstitial::OnInterstitialDisplayedEvent, this, _1, _2));
    connections_[3] = e.clicked.connect(
        *this, std::bind(&ADS_Interstitial::OnInterstitialClickedEvent, this, _1, _2));
    connections_[4] = e.hidden.connect(
        *this, std::bind(&ADS_Interstitial::OnInterstitialHiddenEvent, this, _1, _2));
    connections_[5] = e.display_failed.connect(
        *this,
        std::bind(&ADS_Interstitial::OnInterstitialAdFailedToDisplayEvent, this, _1, _2, _3));
    connections_[6] = e.revenue_paid.connect(
        *this, std::bind(&ADS_Interstitial::OnInterstitialAdRevenuePaidEvent, this, _1, _2));
    subscribed_to_ = &m;
  }
  LoadInterstitial();
}

void ADS_Interstitial::unsubscribe() {
  if (!subscribed_to_) return;
  for (engine::Connection& connection : connections_) connection.disconnect();
  subscribed_to_ = nullptr;
}

void ADS_Interstitial::OnInterstitialLoadedEvent(const std::string& unit, const ads::AdInfo&) {
  // Only a load somebody asked for is displayed; the refill after a closed
  // interstitial would otherwise show the next one at once, for ever.
  if (display_wanted_) {
    display_wanted_ = false;
    display(unit);
  }
  retryAttempt = 0;
}

void ADS_Interstitial::load_or_retry() {
  if (retry_due_) {
    retry_due_ = false;
    preload();
  } else {
    LoadInterstitial();
  }
}

void ADS_Interstitial::OnInterstitialLoadFailedEvent(const std::string&, const ads::ErrorInfo&) {
  ++retryAttempt;
  retry_due_ = true;
  // One retry at a time, due after the latest failure.
  cancel_invoke(&ADS_Interstitial::load_or_retry);
  invoke(&ADS_Interstitial::load_or_retry, ads::retry_delay_seconds(retryAttempt));
}

void ADS_Interstitial::OnInterstitialDisplayedEvent(const std::string&, const ads::AdInfo&) {}

void ADS_Interstitial::OnInterstitialClickedEvent(const std::string&, const ads::AdInfo&) {}

void ADS_Interstitial::OnInterstitialHiddenEvent(const std::string&, const ads::AdInfo&) {
  preload();
}

void ADS_Interstitial::OnInterstitialAdFailedToDisplayEvent(const std::string&,
                                                            const ads::ErrorInfo&,
                                                            const ads::AdInfo&) {
  // What was not seen does not count against the cap.
  last_shown_at_ = shown_before_;
  preload();
}

void ADS_Interstitial::OnInterstitialAdRevenuePaidEvent(const std::string&,
                                                        const ads::AdInfo& adInfo) {
  ads::forward_revenue(adInfo);
}

}  // namespace decant
