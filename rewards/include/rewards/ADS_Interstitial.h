// Requests full-screen interstitial advertisements. With its handlers subscribed,
// an interstitial the game asked for is shown as soon as it has loaded.
#pragma once

#include <cstdint>
#include <string>

#include "engine/component.h"
#include "rewards/ads/mediation.h"

namespace decant {

class ADS_Interstitial : public engine::Component {
 public:
  static ADS_Interstitial* instance;

  std::string adUnitId;  // empty in the screen file: the settings' interstitial unit
  int32_t retryAttempt = 0;
  // Authored: subscribe the handlers when the screen loads (InitializeInterstitialAds),
  // so that requested interstitials are displayed.
  bool initializeOnLoad = false;

  void LoadInterstitial();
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

  void fields(engine::Fields& f) override;
  void awake() override;
  void start() override;
  void on_destroy() override;

 private:
  // The refill after a closed or failed interstitial: loads without displaying.
  void preload();
  void unsubscribe();

  bool display_wanted_ = false;
  bool retry_due_ = false;
  ads::MediationClient* subscribed_to_ = nullptr;
  ads::AdEvent<>::Token tokens_[7] = {};
};

}  // namespace decant
