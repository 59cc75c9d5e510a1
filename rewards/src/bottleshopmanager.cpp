// Bottle skins: equip what is owned, buy what is locked, keep the lock string.
#include "rewards/bottleshopmanager.h"

#include <utility>

#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "rewards/shop_items.h"
#include "shared/account.h"
#include "shared/pref_keys.h"
#include "shared/shop_mirror.h"

namespace decant {

// Runs the bottle skin shop, where ownership is a lock string in the preferences but coins belong
// to the backend. awake builds the items if none were authored, takes the last known balance,
// subscribes to later ones and equips the stored skin. Clicks go through onEquipclick, which sends
// locked skins on to onBuyclick and unlockNow. The balance comes back through UpdateUserCoinsUI,
// and update copies it to the label.
void bottleshopmanager::fields(engine::Fields& f) {
  f("hover", hover);
  f("CoinsValue", CoinsValue);
  f("bg", bg);
  f("Prices", Prices);
  f("On", On);
  f("Off", Off);
  f("errorPanel", errorPanel);
  f("prices_file", prices_file);
  f("item_template", item_template);
  f("items_parent", items_parent);
}

bottleshopmanager::bottleshopmanager() {
  rewards::register_index_operation(*this, "onEquipclick", [this](int v) { onEquipclick(v); });
  register_operation("onBackClick", [this] { onBackClick(); });
}

void bottleshopmanager::awake() {
  if (bg.empty() && !prices_file.empty()) {
    rewards::PricedItems built =
        rewards::build_priced_items(runtime(), prices_file, "bottles", item_template, items_parent,
                                    [this](int i) { onEquipclick(i); });
    bg = std::move(built.items);
    Prices = std::move(built.prices);
  }
  if (bg.size() > std::string(pref_defaults::bottlelockfile).size())
    engine::log::warning("bottle shop: more items than lock positions");
  // The shop may start long after the login's balance went by (the menu keeps it
  // hidden until first opened): begin from the last balance the backend delivered,
  // or a paying player would see 0 and be refused every skin.
  if (Account::current) coinvalue = Account::current->userCoins;
  if (Account::current)
    items_ = Account::current->onItemsUpdated.connect([this] { unlockbottle(); });
  coins_.subscribe([this](int32_t coins) { UpdateUserCoinsUI(coins); });
  unlockbottle();
}

void bottleshopmanager::on_destroy() {
  coins_.reset();
  items_.disconnect();
}

void bottleshopmanager::update() {
  rewards::set_text(CoinsValue, std::to_string(coinvalue));
}

void bottleshopmanager::onEquipclick(int value) {
  rewards::click_sound();
  if (value < 0 || value >= static_cast<int>(bg.size())) {
    engine::log::error("bottle shop: there is no item " + std::to_string(value));
    return;
  }
  if (rewards::is_locked(bg[static_cast<std::size_t>(value)])) {
    onBuyclick(value);
    return;
  }
  // Every item is reset first, which leaves one skin showing On without having to remember the
  // previous choice.
  for (engine::Object* item : bg) rewards::set_sprite(item, Off);
  rewards::set_sprite(bg[static_cast<std::size_t>(value)], On);
  engine::platform().prefs.set_int(keys::bottlevalue, value);
}

void bottleshopmanager::onBuyclick(int bgvalue) {
  if (bgvalue < 0 || bgvalue >= static_cast<int>(Prices.size())) {
    engine::log::error("bottle shop: no price for item " + std::to_string(bgvalue));
    return;
  }
  if (rewards::can_afford(Prices[static_cast<std::size_t>(bgvalue)])) {
    unlockNow(bgvalue);
    return;
  }
  if (!errorPanel) return;
  errorPanel->set_active(true);
  rewards::slide_x(errorPanel, 0, engine::Ease::in_out_elastic, overShoot, period);
}

void bottleshopmanager::onBackClick() {
  runtime().load_screen("MainMenu");
}

void bottleshopmanager::UpdateUserCoinsUI(int coins) {
  coinvalue = coins;
}

// Rebuilds the shop from the stored lock string, at start and after each purchase.
// totalUnlockFunnels becomes one past the last '1': "1100" has it at position 1, giving 2. A
// string without a '1' leaves that preference alone.
void bottleshopmanager::unlockbottle() {
  auto& prefs = engine::platform().prefs;
  bottlevalues = prefs.get_string(keys::bottlelockfile, pref_defaults::bottlelockfile);
  rewards::show_owned(bg, bottlevalues);
  // Owned positions count even beyond the items this shop shows.
  if (const auto last = bottlevalues.rfind('1'); last != std::string::npos)
    prefs.set_int(keys::totalUnlockFunnels, static_cast<int>(last) + 1);
  for (engine::Object* item : bg) rewards::set_sprite(item, Off);
  // Relies on show_owned having hidden the owned overlays; otherwise an owned skin would count as
  // locked and 0 would be chosen instead.
  const int equipped = rewards::owned_or_first(
      bg, prefs.get_int(keys::bottlevalue, pref_defaults::bottlevalue), "bottle shop", "skin");
  if (!bg.empty()) onEquipclick(equipped);
}

// The backend prices, pays and records the purchase in one transaction; the
// lock string changes only once it says the item is owned (onItemsUpdated).
void bottleshopmanager::unlockNow(int Value) {
  if (!Account::current) {
    engine::log::error("bottleshopmanager: no backend component to buy from");
    return;
  }
  Account::current->BuyItem(kBottleItem, Value, Prices[static_cast<std::size_t>(Value)]);
}

}  // namespace decant
