// The shop frame, its tab bar and the gameplay background.
#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/sprite_renderer.h"
#include "engine/text.h"
#include "rewards/ShopController.h"
#include "rewards/ShopManager.h"
#include "rewards/bgChanger.h"
#include "rewards/reward_panels.h"
#include "shared/pref_keys.h"

namespace decant {

// Runs the shop's outer frame: the coin label follows the account's balance, the tab bar shows one
// panel at a time, and the gameplay background is painted from the stored choice. Button presses
// arrive as named operations registered in awake, with a string argument that is matched by name
// or read as a tab position.
ShopController* ShopController::instance = nullptr;

void ShopController::fields(engine::Fields& f) {
  f("TotalCoins", TotalCoins);
}

void ShopController::awake() {
  if (!instance) instance = this;
  register_operation("OnBtnClick", [this](const std::string& name) { OnBtnClick(name); });
  coins_.subscribe([this](int32_t coins) { UpdateUserCoinsUI(coins); });
}

void ShopController::on_destroy() {
  // The callback captures this object, so the connection must end before the object does.
  coins_.reset();
  // Only the controller that holds the shared pointer clears it; a second one going away leaves
  // the first reachable.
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

void ShopManager::fields(engine::Fields& f) {
  f("shopspanel", shopspanel);
  f("Shoppanelclickbuttons", Shoppanelclickbuttons);
  f("selectedUnselected", selectedUnselected);
}

void ShopManager::awake() {
  rewards::register_index_operation(*this, "Onshopbuttonclick",
                                    [this](int v) { Onshopbuttonclick(v); });
}

void ShopManager::Onshopbuttonclick(int value) {
  rewards::button_sound();
  // Checked before anything changes, so a bad position leaves the open tab as it was. Sprite 0 is
  // the unselected look and sprite 1 the selected one, hence the need for two.
  if (value < 0 || value >= static_cast<int>(shopspanel.size()) || selectedUnselected.size() < 2) {
    engine::log::error("shop tabs: there is no tab " + std::to_string(value));
    return;
  }
  // Everything is switched off first, so no record of the previous tab is needed.
  for (engine::Object* panel : shopspanel)
    if (panel) panel->set_active(false);
  for (engine::Object* button : Shoppanelclickbuttons)
    rewards::set_sprite(button, selectedUnselected[0]);
  if (shopspanel[static_cast<std::size_t>(value)])
    shopspanel[static_cast<std::size_t>(value)]->set_active(true);
  if (value < static_cast<int>(Shoppanelclickbuttons.size()))
    rewards::set_sprite(Shoppanelclickbuttons[static_cast<std::size_t>(value)],
                        selectedUnselected[1]);
}

void bgChanger::fields(engine::Fields& f) {
  f("bg1", bg1);
}

void bgChanger::awake() {
  bgvalue = engine::platform().prefs.get_int(keys::gameplaybgvalue, pref_defaults::gameplaybgvalue);
  if (bgvalue < 0 || bgvalue >= static_cast<int>(bg1.size())) {
    engine::log::warning("gameplay background " + std::to_string(bgvalue) +
                         " is not authored; showing 0");
    // Only the value in memory is corrected; the stored preference stays. An empty list also ends
    // up here, and update then paints nothing.
    bgvalue = 0;
  }
}

void bgChanger::update() {
  // Set again on each update, so a sprite put on this object elsewhere does not last.
  if (bgvalue < static_cast<int>(bg1.size()))
    rewards::set_sprite(&object(), bg1[static_cast<std::size_t>(bgvalue)]);
}

}  // namespace decant
