// The level-selection panel: slides in, shows the balance, and leads back to the menu.
#include "flow/LevelsSelectionController.h"

#include <string>

#include "engine/object.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "shared/account.h"
#include "shared/panel_motion.h"

namespace decant {

// Brings the level panel in with an elastic slide each time it is enabled, keeps the coin label in
// step with the backend and plays the way back to the main menu. Leaving is a chain: the slide out
// ends, the loading object shows, and a delayed call loads the menu. Level buttons use the shared
// Instance to find that same loading object.
LevelsSelectionController* LevelsSelectionController::Instance = nullptr;

void LevelsSelectionController::fields(engine::Fields& f) {
  f("Loading", Loading);
  f("totalCoinsValue", totalCoinsValue);
  f("TotalCoins", TotalCoins);
}

LevelsSelectionController::LevelsSelectionController() {
  register_operation("OnBtnClick", [this](const std::string& name) { OnBtnClick(name); });
  register_operation("MainMenu", [this] { MainMenu(); });
}

void LevelsSelectionController::MainMenu() {
  runtime().load_screen(0);
}

void LevelsSelectionController::awake() {
  // The first panel to wake is registered; a second one still works but does not replace it.
  if (!Instance) Instance = this;
  if (Account* backend = Account::current) {
    backend->GetVirtualCurrencies();
    backend->onCurrencyUpdated.connect(*this, [this](int32_t coins) { UpdateUserCoinsUI(coins); });
    // Fills the label from the balance already held, so it need not wait for the next currency
    // event.
    UpdateUserCoinsUI(backend->userCoins);
  }
}

void LevelsSelectionController::on_enable() {
  motion::slide_x(&object(), 0, engine::Ease::out_elastic, {overShoot, period}, enteryTime)
      .delay(kSlideInDelay);
}

void LevelsSelectionController::on_destroy() {
  if (Instance == this) Instance = nullptr;
}

void LevelsSelectionController::UpdateUserCoinsUI(int coins) {
  if (TotalCoins) TotalCoins->text = std::to_string(coins);
}

void LevelsSelectionController::OnBtnClick(const std::string& Name) {
  motion::click_sound();
  // Any other button name gets the click sound and nothing more.
  if (Name != "Back") return;
  motion::slide_x(&object(), kBackSlideTo, engine::Ease::in_out_elastic, {overShoot, period},
                  enteryTime)
      .on_complete([this] {
        if (Loading) Loading->set_active(true);
        // The delay starts after the loading object is switched on, which gives it time to be seen
        // before the screen changes.
        invoke(&LevelsSelectionController::MainMenu, kBackToMenuDelay);
      });
}

}  // namespace decant
