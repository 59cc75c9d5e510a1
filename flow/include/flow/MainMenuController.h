// The main menu's panels, its play animation and its start-up: display kept awake,
// normal time, and a backend login on every load.
#pragma once

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/tween.h"

namespace decant {

class MainMenuController : public engine::Component {
 public:
  MainMenuController();
  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.15f;
  static constexpr float period = 0.65f;
  static constexpr double kLoadingDelay = 0.5;
  static constexpr double kLevelsDelay = 2.0;

  std::vector<engine::Object*> MenuItem;  // seven, used by index in the play animation; an eighth,
                                          // the continue offer, may follow
  engine::Object* MainMenu = nullptr;
  engine::Object* Settings = nullptr;
  engine::Object* DailyRewards = nullptr;
  engine::Object* Quests = nullptr;
  engine::Object* FortuneSpinWheel = nullptr;
  engine::Object* RateUS = nullptr;
  engine::Object* MoreGames = nullptr;
  engine::Object* LoadingScreen = nullptr;
  engine::Object* RewardScreen = nullptr;
  engine::Object* achievementsPopup = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;

  void onButtonClick(const std::string& Name);
  void playAnimationBtn();
  void AchievementPanel();
  void LoadingOn();
  void LevelsScreen();

 private:
  engine::tween::Tween slide_in(engine::Object* panel);
};

}  // namespace decant
