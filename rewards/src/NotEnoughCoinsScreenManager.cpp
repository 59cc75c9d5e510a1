// The shortage panel: balance label and back slide; "WatchAd" has no action yet.
#include "rewards/NotEnoughCoinsScreenManager.h"

#include "engine/object.h"
#include "engine/text.h"
#include "shared/account.h"
#include "shared/panel_motion.h"

namespace decant {

// Shows the coin balance on the shortage panel and slides the panel away. The label follows the
// account's currency signal from awake on, provided an account exists by then. Button presses
// arrive by name through the one registered operation, where each plays the click sound and "Back"
// also starts the slide.
NotEnoughCoinsScreenManager* NotEnoughCoinsScreenManager::instance = nullptr;

void NotEnoughCoinsScreenManager::fields(engine::Fields& f) {
  f("totalCoinsValue", totalCoinsValue);
  f("TotalCoins", TotalCoins);
}

NotEnoughCoinsScreenManager::NotEnoughCoinsScreenManager() {
  register_operation("OnBtnClick", [this](const std::string& name) { OnBtnClick(name); });
}

void NotEnoughCoinsScreenManager::awake() {
  if (!instance) instance = this;
  if (Account* backend = Account::current) {
    backend->onCurrencyUpdated.connect(*this, [this](int32_t coins) { UpdateUserCoinsUI(coins); });
    // Fills the label at once from the balance the account already holds, rather than leaving it
    // until the next currency update.
    UpdateUserCoinsUI(backend->userCoins);
  }
}

void NotEnoughCoinsScreenManager::on_destroy() {
  if (instance == this) instance = nullptr;
}

void NotEnoughCoinsScreenManager::UpdateUserCoinsUI(int coins) {
  if (TotalCoins) TotalCoins->text = std::to_string(coins);
}

void NotEnoughCoinsScreenManager::OnBtnClick(const std::string& Name) {
  motion::click_sound();
  if (Name == "Back")
    motion::slide_x(&object(), kParkedAt, engine::Ease::in_out_elastic, {overShoot, period},
                    enteryTime);
}

}  // namespace decant
