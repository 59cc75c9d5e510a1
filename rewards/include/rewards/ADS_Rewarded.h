// Shows rewarded advertisements and pays for a view watched to the end, routed by
// the purpose of the latest show request. Lives on an object kept across screen
// loads; a later copy removes its own object.
#pragma once

#include <cstdint>
#include <string>

#include "engine/component.h"
#include "rewards/AdTypes.h"
#include "rewards/ads/mediation.h"

namespace decant {

class ADS_Rewarded : public engine::Component {
 public:
  static ADS_Rewarded* instance;

  std::string adUnitId;  // empty in the screen file: the settings' rewarded unit
  int32_t retryAttempt = 0;
  AdTypes _adTypes = AdTypes::GameStart;

  void rewardadShow(AdTypes adTypes);
  void LoadRewardedAd();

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
  void on_destroy() override;

 private:
  void subscribe();
  void unsubscribe();

  bool duplicate_ = false;
  ads::MediationClient* subscribed_to_ = nullptr;
  ads::AdEvent<>::Token tokens_[8] = {};
};

}  // namespace decant
