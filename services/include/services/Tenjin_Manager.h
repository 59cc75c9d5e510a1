// The first attribution service: connects on start and on every return from the
// background, and reports coin milestones (once per band in a run) and level
// milestones. Nothing here changes game state.
#pragma once

#include <cstdint>
#include <string>

#include "engine/component.h"
#include "shared/advertising.h"

namespace decant {

class Tenjin_Manager : public engine::Component, public LevelMilestones {
 public:
  static Tenjin_Manager* instance;
  static int32_t currentThousand;   // the balance / 1000 at the last coin report
  int32_t lastDebugPrintedFor = 0;  // the highest band reported in this run

  void TenjinConnect();
  void TenjinCoinsEvents(int32_t coins);
  void TenjinGeneralEvent(const std::string& eventName);
  void LevelCompleteEvent(int32_t level) override;
  void TenjinLevelEvent(int32_t level);
  // Connects again when the app comes back from the background.
  void OnApplicationPause(bool pauseStatus);

  void awake() override;
  void start() override;
  void on_destroy() override;

 private:
  bool duplicate_ = false;
  int pause_listener_ = 0;
};

}  // namespace decant
