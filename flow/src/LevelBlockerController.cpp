// The local blocker panel: a level's full cost against the balance, and the way to the wheel.
#include "flow/LevelBlockerController.h"

#include <string>

#include "engine/object.h"
#include "engine/text.h"
#include "shared/account.h"
#include "shared/panel_motion.h"

namespace decant {

// Refuses a level whose cost the player cannot meet and offers the wheel as a way to more coins.
// CheckIfNeedToBLockLevel compares the level's authored cost with the balance and, on a refusal,
// writes the cost into the text; BlockLevel is the separate step that shows the canvas. Callers
// reach the one live component through the shared instance pointer, which is null before awake and
// after its owner is destroyed.
LevelBlockerController* LevelBlockerController::instance = nullptr;

void LevelBlockerController::fields(engine::Fields& f) {
  f("LevelBlockerCanvas", LevelBlockerCanvas);
  f("FortuneSpinWheel", FortuneSpinWheel);
  f("RewardScreen", RewardScreen);
  f("levelBlockerText", levelBlockerText);
  f("lvlsInfo", lvlsInfo);
}

LevelBlockerController::LevelBlockerController() {
  register_operation("BlockLevel", [this] { BlockLevel(); });
  register_operation("OnSpinButtonClicked", [this] { OnSpinButtonClicked(); });
  register_operation("OnOfferWallButtonClicked", [this] { OnOfferWallButtonClicked(); });
  register_operation("OnBackButtonClicked", [this] { OnBackButtonClicked(); });
}

void LevelBlockerController::awake() {
  // The first component to wake keeps the pointer, and a later one removes itself.
  if (instance && instance != this) {
    object().destroy();
  } else {
    instance = this;
  }
  object().set_active(false);
}

void LevelBlockerController::on_destroy() {
  // Only the owner clears the pointer, so a discarded duplicate leaves the working one registered.
  if (instance == this) instance = nullptr;
}

// A level is blocked only when its cost is strictly above the balance: with 50 coins, a cost of 50
// passes and 51 blocks. A level without an entry passes. With no account the balance counts as 0,
// so any positive cost blocks.
bool LevelBlockerController::CheckIfNeedToBLockLevel(int levelButtonPressed) {
  const int32_t coins = Account::current ? Account::current->userCoins : 0;
  for (const LevelInfo& info : lvlsInfo) {
    if (info.levelNo == levelButtonPressed && info.levelCost > coins) {
      UpdateLevelBlockerText(info.levelCost);
      return true;
    }
  }
  return false;
}

void LevelBlockerController::BlockLevel() {
  if (LevelBlockerCanvas) LevelBlockerCanvas->set_active(true);
}

void LevelBlockerController::UpdateLevelBlockerText(int levelCost) {
  if (levelBlockerText)
    levelBlockerText->set_key("blocker.at_least", {{"n", engine::arg(levelCost)}});
}

void LevelBlockerController::OnSpinButtonClicked() {
  // The reward screen waits for the end of the slide, so it does not appear over a wheel still in
  // motion.
  motion::slide_x(FortuneSpinWheel, 0, engine::Ease::out_elastic, {overShoot, period}, enteryTime)
      .on_complete([this] {
        if (RewardScreen) RewardScreen->set_active(true);
      });
}

// The offer wall was never part of this game; the control stays for the layout.
void LevelBlockerController::OnOfferWallButtonClicked() {}

void LevelBlockerController::OnBackButtonClicked() {
  if (LevelBlockerCanvas) LevelBlockerCanvas->set_active(false);
}

}  // namespace decant
