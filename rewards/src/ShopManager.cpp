// The shop's tab bar: one panel and one selected button at a time.
#include "rewards/ShopManager.h"

#include <string>

#include "engine/log.h"
#include "engine/object.h"
#include "rewards/reward_panels.h"

namespace decant {

// Switches the shop between tabs by index. A click clears every panel and button first and then
// turns on the chosen pair, so the previous tab need not be remembered.
void ShopManager::fields(engine::Fields& f) {
  f("shopspanel", shopspanel);
  f("Shoppanelclickbuttons", Shoppanelclickbuttons);
  f("selectedUnselected", selectedUnselected);
}

ShopManager::ShopManager() {
  rewards::register_index_operation(*this, "Onshopbuttonclick",
                                    [this](int v) { Onshopbuttonclick(v); });
}

void ShopManager::awake() {}

void ShopManager::Onshopbuttonclick(int value) {
  rewards::button_sound();
  // Checked before anything is switched off, so a bad index leaves the open tab as it was: with
  // three panels, 2 passes and 3 is refused. Both sprites must exist because entries 0 and 1 are
  // read below.
  if (value < 0 || value >= static_cast<int>(shopspanel.size()) || selectedUnselected.size() < 2) {
    engine::log::error("shop tabs: there is no tab " + std::to_string(value));
    return;
  }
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

}  // namespace decant
