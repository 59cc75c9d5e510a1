// Requests full-screen interstitial advertisements. With its handlers subscribed,
// an interstitial the game asked for is shown as soon as it has loaded, with two
// limits that keep it out of the player's way: it waits while a pour is in flight,
// and at most one shows in the frequency cap's seconds of play (a setting).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/component.h"
#include "shared/ads/mediation.h"
#include "shared/advertising.h"

namespace decant {

class ADS_Interstitial : public engine::Component, public InterstitialAdvertisement {
 public:
  ADS_Interstitial();
  static ADS_Interstitial* instance;

  std::string adUnitId;  // empty in the screen file: the settings' interstitial unit
  int32_t retryAttempt = 0;
  // Authored: subscribe the handlers when the screen loads (InitializeInterstitialAds),
  // so that requested interstitials are displayed.
  bool initializeOnLoad = false;
  // How long a loaded interstitial may wait for the board to come to rest.
  static constexpr double kRestWaitSeconds = 10.0;

  void LoadInterstitial() override;
  void showfullads();
  void InitializeInterstitialAds();

  void OnInterstitialLoadedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void OnInterstitialLoadFailedEvent(const std::string& adUnitId, const ads::ErrorInfo& errorInfo);
  void OnInterstitialDisplayedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void OnInterstitialClickedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void OnInterstitialHiddenEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void OnInterstitialAdFailedToDisplayEvent(const std::string& adUnitId,
                                            const ads::ErrorInfo& errorInfo,
                                            const ads::AdInfo& adInfo);
  void OnInterstitialAdRevenuePaidEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);

  // Whether a load the game asked for waits to be displayed.
  bool display_wanted() const { return display_wanted_; }
  // Whether a loaded interstitial waits for the pours on the board to end.
  bool waiting_for_rest() const { return at_rest_.has_value(); }
  // Seconds of play until the frequency cap lets the next interstitial show (0: now).
  double cap_remaining() const;

  void fields(engine::Fields& f) override;
  void awake() override;
  void start() override;
  void update() override;
  void on_destroy() override;

 private:
  // What "LoadInterstitial" does when called by name: the retry after a failed load
  // preloads again, otherwise a load the game asks for.
  void load_or_retry();
  struct AtRest {
    std::string unit;
    double until;  // real seconds of the runtime
  };

  // The refill after a closed or failed interstitial: loads without displaying.
  void preload();
  void unsubscribe();
  // Shows `unit` now, later once the board is at rest, or not at all under the cap.
  void display(const std::string& unit);
  double now() const;

  std::optional<AtRest> at_rest_;
  std::optional<double> last_shown_at_;
  std::optional<double> shown_before_;  // put back when a display fails
  bool display_wanted_ = false;
  bool retry_due_ = false;
  ads::MediationClient* subscribed_to_ = nullptr;
  engine::Connection connections_[7];
};

}  // namespace decant
