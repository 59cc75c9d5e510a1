// Shows rewarded advertisements and pays for a view watched to the end, routed by
// the purpose of the latest show request. Lives on an object kept across screen
// loads; a later copy removes its own object.
//
// The next advertisement is always on its way: a closed or failed one is followed
// by a new load, and failed loads retry after growing delays. A show request that
// finds nothing ready waits a few seconds for the load it started, so the player's
// tap is not lost; a request that lapses gives the spin wheel its button back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/component.h"
#include "shared/AdTypes.h"
#include "shared/ads/mediation.h"
#include "shared/advertising.h"

namespace decant {

class ADS_Rewarded : public engine::Component, public RewardedAdvertisement {
 public:
  ADS_Rewarded();
  static ADS_Rewarded* instance;

  std::string adUnitId;  // empty in the screen file: the settings' rewarded unit
  int32_t retryAttempt = 0;
  AdTypes _adTypes = AdTypes::GameStart;

  // How long a show request waits for an advertisement that is not ready yet.
  static constexpr double kReadyWaitSeconds = 5.0;

  void rewardadShow(AdTypes adTypes) override;
  void LoadRewardedAd();
  // Whether a show request is waiting for its advertisement to load.
  bool waiting() const { return waiting_.has_value(); }

  void OnRewardedAdLoadedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void OnRewardedAdLoadFailedEvent(const std::string& adUnitId, const ads::ErrorInfo& errorInfo);
  void OnRewardedAdDisplayedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void OnRewardedAdClickedEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void OnRewardedAdRevenuePaidEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void OnRewardedAdHiddenEvent(const std::string& adUnitId, const ads::AdInfo& adInfo);
  void OnRewardedAdFailedToDisplayEvent(const std::string& adUnitId,
                                        const ads::ErrorInfo& errorInfo, const ads::AdInfo& adInfo);
  void OnRewardedAdReceivedRewardEvent(const std::string& adUnitId, const ads::Reward& reward,
                                       const ads::AdInfo& adInfo);

  void fields(engine::Fields& f) override;
  void awake() override;
  void start() override;
  void update() override;
  void on_destroy() override;

 private:
  struct Waiting {
    AdTypes purpose;
    double until;  // real seconds of the runtime
    // An object of the screen that asked: a request does not outlive its screen.
    std::weak_ptr<engine::Object> screen;
    bool tied_to_screen = false;
  };

  void subscribe();
  void unsubscribe();
  void show_or_wait(AdTypes purpose);
  // The request will not be shown: nothing is granted, and the spin wheel is told,
  // as when its advertisement closes, so that its button comes back.
  void lapse(AdTypes purpose, const char* why);
  bool asking_screen_is_there(const Waiting& waiting) const;

  std::optional<Waiting> waiting_;
  bool on_screen_ = false;  // from our show until its close or display failure
  bool duplicate_ = false;
  ads::MediationClient* subscribed_to_ = nullptr;
  engine::Connection connections_[8];
};

}  // namespace decant
