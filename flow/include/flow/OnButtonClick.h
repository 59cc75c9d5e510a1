// One level button: starts its level, or refuses with the error sound when locked,
// or opens the blocker pop-up when the player's tier gates it behind a balance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/signal.h"

namespace decant {

class OnButtonClick : public engine::Component {
 public:
  OnButtonClick();
  engine::Object* levelBlocker = nullptr;  // authored, unused
  int32_t buttonvalue = 0;
  std::string adUnitId;  // empty: the level-button interstitial unit of the settings
  int32_t retryAttempt = 0;

  void fields(engine::Fields& f) override;
  void awake() override;
  void start() override;
  void on_destroy() override;

  void onPlayclick();
  // Subscribes the interstitial handlers; nothing calls it, so the level buttons
  // load interstitials and never show them.
  void InitializeInterstitialAds();
  void LoadInterstitial();

  // True when the lock mark (child 1) is active in the hierarchy.
  bool locked() const;

 private:
  void OnInterstitialLoadedEvent();
  void OnInterstitialLoadFailedEvent();
  void OnInterstitialDisplayFailedEvent();
  void OnInterstitialHiddenEvent();
  std::vector<engine::Connection> connections_;  // loaded, load failed, display failed, hidden
  bool shares_screen_load_ = false;              // the screen's first button asked for the unit
};

}  // namespace decant
