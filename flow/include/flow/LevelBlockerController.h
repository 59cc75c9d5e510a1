// A blocker panel that tests levels against a locally authored cost list and offers
// the way to the spin wheel.
#pragma once

#include <vector>

#include "engine/component.h"
#include "shared/PlayfabTierBlockers.h"

namespace engine {
class Text;
}

namespace decant {

class LevelBlockerController : public engine::Component {
 public:
  LevelBlockerController();
  // The first one registered stays; a later one destroys its own object.
  static LevelBlockerController* instance;

  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.15f;
  static constexpr float period = 0.65f;

  engine::Object* LevelBlockerCanvas = nullptr;
  engine::Object* FortuneSpinWheel = nullptr;
  engine::Object* RewardScreen = nullptr;
  engine::Text* levelBlockerText = nullptr;
  std::vector<LevelInfo> lvlsInfo;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;

  bool CheckIfNeedToBLockLevel(int levelButtonPressed);
  void BlockLevel();
  void UpdateLevelBlockerText(int levelCost);
  void OnSpinButtonClicked();
  void OnOfferWallButtonClicked();
  void OnBackButtonClicked();
};

}  // namespace decant
