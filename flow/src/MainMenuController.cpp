// The main menu's start-up, its panel buttons and the play animation that hands over
// to the level selection.
#include "flow/MainMenuController.h"

#include <string>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "shared/account.h"
#include "shared/panel_motion.h"

namespace decant {

// Starts the main menu and answers its buttons by name, either sliding a panel in or running the
// play animation. That animation moves the menu objects away together, then schedules the loading
// screen and the load of the level selection. The objects are picked by their index in MenuItem,
// so the order of that list is part of the animation. A list that is too short, or an empty slot
// in it, still leads to the level selection.
void MainMenuController::fields(engine::Fields& f) {
  f("MenuItem", MenuItem);
  f("MainMenu", MainMenu);
  f("Settings", Settings);
  f("DailyRewards", DailyRewards);
  f("Quests", Quests);
  f("FortuneSpinWheel", FortuneSpinWheel);
  f("RateUS", RateUS);
  f("MoreGames", MoreGames);
  f("LoadingScreen", LoadingScreen);
  f("RewardScreen", RewardScreen);
  f("achievementsPopup", achievementsPopup);
}

MainMenuController::MainMenuController() {
  register_operation("onButtonClick", [this](const std::string& name) { onButtonClick(name); });
  register_operation("AchievementPanel", [this] { AchievementPanel(); });
  register_operation("LoadingOn", [this] { LoadingOn(); });
  register_operation("LevelsScreen", [this] { LevelsScreen(); });
}

void MainMenuController::awake() {
  engine::platform().display.set_keep_awake(true);
  // Restores normal speed whatever time scale was in force before the menu loaded.
  runtime().set_time_scale(1);
  // A missing backend is only logged, and the menu remains usable without a login.
  if (Account::current)
    Account::current->Login();
  else
    engine::log::error("main menu: no backend component to log in with");
}

// Hands the tween back so that a caller can hang a next step on its end, as the wheel does.
engine::tween::Tween MainMenuController::slide_in(engine::Object* panel) {
  return motion::slide_in(panel, {overShoot, period});
}

void MainMenuController::onButtonClick(const std::string& Name) {
  motion::click_sound();
  if (Name == "PlayGame") {
    playAnimationBtn();
  } else if (Name == "Settings") {
    slide_in(Settings);
  } else if (Name == "DailyRewards") {
    slide_in(DailyRewards);
  } else if (Name == "Quests") {
    slide_in(Quests);
  } else if (Name == "RateUs") {
    slide_in(RateUS);
  } else if (Name == "MoreGames") {
    slide_in(MoreGames);
  } else if (Name == "FortuneSpinWheel") {
    slide_in(FortuneSpinWheel).on_complete([this] {
      // The reward screen is held back until the wheel has arrived.
      if (RewardScreen) RewardScreen->set_active(true);
    });
  }
}

void MainMenuController::playAnimationBtn() {
  motion::button_sound();
  // Indexes 0 to 6 are read below without further size checks, so seven entries are the minimum.
  // With fewer, the animation is skipped and the levels load at once.
  if (MenuItem.size() < 7) {
    engine::log::error("main menu: the play animation needs seven menu objects, " +
                       std::to_string(MenuItem.size()) + " are set");
    LevelsScreen();
    return;
  }
  using engine::Ease;
  namespace tween = engine::tween;
  // The library's own elastic shape: no overshoot or period of our own.
  auto out = [](tween::Tween t) { t.ease(Ease::out_elastic); };
  // These tweens all start together and differ only in target and length, from 1.0 for entry 0
  // down to 0.2 for entry 4. An empty slot just leaves its object out.
  if (MenuItem[0]) out(tween::move_y(MenuItem[0], 1250, 1.0f));
  if (MenuItem[1]) out(tween::move_x(MenuItem[1], -500, 0.5f));
  if (MenuItem[2]) out(tween::move_x(MenuItem[2], 500, 1.0f / 3));
  if (MenuItem[3]) out(tween::move_x(MenuItem[3], 500, 0.25f));
  if (MenuItem[6]) out(tween::move_x(MenuItem[6], 500, 0.25f));
  if (MenuItem[4]) out(tween::scale(MenuItem[4], {0, 0, 0}, 0.2f));
  // The continue offer, when the menu has one, goes with the play button.
  if (MenuItem.size() > 7 && MenuItem[7]) out(tween::scale(MenuItem[7], {0, 0, 0}, 0.2f));
  auto after_last = [this] {
    // Both delays count from the same moment rather than one after the other, so kLevelsDelay has
    // to be the longer for the loading screen to be seen first.
    invoke(&MainMenuController::LoadingOn, kLoadingDelay);
    invoke(&MainMenuController::LevelsScreen, kLevelsDelay);
  };
  // Entry 5 has the shortest move, 1/6, and its end starts the hand-over while longer moves may
  // still be running. When the slot is empty the hand-over starts directly, since no tween would
  // ever call it.
  if (MenuItem[5])
    tween::move_y(MenuItem[5], -1000, 1.0f / 6).ease(Ease::out_elastic).on_complete(after_last);
  else
    after_last();
}

void MainMenuController::AchievementPanel() {
  if (achievementsPopup) achievementsPopup->set_active(true);
}

void MainMenuController::LoadingOn() {
  if (LoadingScreen) LoadingScreen->set_active(true);
}

void MainMenuController::LevelsScreen() {
  runtime().load_screen(1);
}

}  // namespace decant
