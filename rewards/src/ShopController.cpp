// The shop frame: its coin label and its back button.
#include "rewards/ShopController.h"

#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/sprite_renderer.h"
#include "engine/text.h"
#include "rewards/reward_panels.h"
#include "shared/pref_keys.h"

namespace decant {

// Keeps the shop's coin label in step with the balance subscription that awake opens and
// on_destroy drops. A button press arrives by name; "Back" moves the whole panel off to x -1900.
ShopController* ShopController::instance = nullptr;

void ShopController::fields(engine::Fields& f) {
  f("TotalCoins", TotalCoins);
}

ShopController::ShopController() {
  register_operation("OnBtnClick", [this](const std::string& name) { OnBtnClick(name); });
}

void ShopController::awake() {
  if (!instance) instance = this;
  coins_.subscribe([this](int32_t coins) { UpdateUserCoinsUI(coins); });
}

void ShopController::on_destroy() {
  // The subscription's callback captures this, so it must end before the object does, or a later
  // balance change would call into a destroyed panel.
  coins_.reset();
  if (instance == this) instance = nullptr;
}

void ShopController::UpdateUserCoinsUI(int coins) {
  rewards::set_text(TotalCoins, std::to_string(coins));
}

void ShopController::OnBtnClick(const std::string& Name) {
  rewards::click_sound();
  if (Name == "Back")
    rewards::slide_x(&object(), -1900, engine::Ease::out_elastic, overShoot, period);
}

}  // namespace decant
