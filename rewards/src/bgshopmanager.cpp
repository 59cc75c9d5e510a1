// Backgrounds: framed when equipped, bought with the backend's coin balance.
// The device's own coin counter is never added to, so paying from it would leave
// every background out of reach; the shop pays the way the bottle shop does.
#include "rewards/bgshopmanager.h"

#include <utility>

#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "rewards/reward_panels.h"
#include "rewards/shop_items.h"
#include "shared/account.h"
#include "shared/pref_keys.h"
#include "shared/shop_mirror.h"

namespace decant {

// Runs the background shop on a coin balance kept in the device preferences. On awake it takes the
// authored items or builds them from the price list, loads the balance, and lets unlockbg hide the
// overlays of owned items and equip the stored one. A click enters onEquipclick, which equips an
// unlocked item or passes a locked one to onBuyclick and unlockNow. A purchase ends in unlockbg
// again, so the screen is redrawn from what was just stored.
void bgshopmanager::fields(engine::Fields& f) {
  f("hover", hover);
  f("CoinsValue", CoinsValue);
  f("bg", bg);
  f("Prices", Prices);
  f("prices_file", prices_file);
  f("item_template", item_template);
  f("items_parent", items_parent);
}

bgshopmanager::bgshopmanager() {
  rewards::register_index_operation(*this, "onEquipclick", [this](int v) { choose(v); });
  register_operation("onBackClick", [this] { onBackClick(); });
}

void bgshopmanager::awake() {
  if (bg.empty() && !prices_file.empty()) {
    rewards::PricedItems built =
        rewards::build_priced_items(runtime(), prices_file, "backgrounds", item_template,
                                    items_parent, [this](int i) { choose(i); });
    bg = std::move(built.items);
    Prices = std::move(built.prices);
  }
  if (hover.size() < 2) hover.resize(2, engine::Color::white());
  if (Account::current) coinvalue = Account::current->userCoins;
  if (Account::current) items_ = Account::current->onItemsUpdated.connect([this] { unlockbg(); });
  coins_.subscribe([this](int32_t coins) {
    coinvalue = coins;
    show_coins();
  });
  show_coins();
  unlockbg();
}

void bgshopmanager::on_destroy() {
  coins_.reset();
  items_.disconnect();
}

void bgshopmanager::show_coins() {
  rewards::set_text(CoinsValue, std::to_string(coinvalue));
}

// Colours the item's parent, because bg holds the item inside the frame. The index is not checked
// here, so callers pass one within bg; a parent without an Image is skipped.
void bgshopmanager::set_frame(int index, const engine::Color& colour) {
  engine::Object* frame = bg[static_cast<std::size_t>(index)]->parent();
  if (auto* image = frame ? frame->get_component<engine::Image>() : nullptr) image->color = colour;
}

void bgshopmanager::onEquipclick(int value) {
  if (value < 0 || value >= static_cast<int>(bg.size())) {
    engine::log::error("background shop: there is no item " + std::to_string(value));
    return;
  }
  if (rewards::is_locked(bg[static_cast<std::size_t>(value)])) {
    onBuyclick(value);
    return;
  }
  for (int i = 0; i < static_cast<int>(bg.size()); ++i) set_frame(i, hover[0]);
  set_frame(value, hover[1]);
  engine::platform().prefs.set_int(keys::backgroundvalue, value);
}

// The player's tap on an item. An owned background chosen here is also the one behind
// the board: a background bought for coins that showed only on the main menu went
// unseen where the player spends the game. Until the player chooses one, the board
// keeps its own (the shop's re-equipping when it opens is no choice).
void bgshopmanager::choose(int value) {
  const bool owned = value >= 0 && value < static_cast<int>(bg.size()) &&
                     !rewards::is_locked(bg[static_cast<std::size_t>(value)]);
  onEquipclick(value);
  if (owned) engine::platform().prefs.set_int(keys::gameplaybgvalue, value);
}

void bgshopmanager::onBuyclick(int bgvalue) {
  if (bgvalue < 0 || bgvalue >= static_cast<int>(Prices.size())) {
    engine::log::error("background shop: no price for item " + std::to_string(bgvalue));
    return;
  }
  if (rewards::can_afford(Prices[static_cast<std::size_t>(bgvalue)])) unlockNow(bgvalue);
}

void bgshopmanager::onBackClick() {
  runtime().load_screen("MainMenu");
}

void bgshopmanager::unlockbg() {
  auto& prefs = engine::platform().prefs;
  bgvalues = prefs.get_string(keys::bglockfile, pref_defaults::bglockfile);
  // Must come before owned_or_first, which judges ownership by whether the overlay is still
  // active.
  rewards::show_owned(bg, bgvalues);
  for (int i = 0; i < static_cast<int>(bg.size()); ++i) set_frame(i, hover[0]);
  const int equipped = rewards::owned_or_first(
      bg, prefs.get_int(keys::backgroundvalue, pref_defaults::backgroundvalue), "background shop",
      "background");
  if (!bg.empty()) onEquipclick(equipped);
}

// The backend prices, pays and records the purchase in one transaction; the
// lock string changes only once it says the item is owned (onItemsUpdated).
void bgshopmanager::unlockNow(int Value) {
  if (!Account::current) {
    engine::log::error("bgshopmanager: no backend component to buy from");
    return;
  }
  Account::current->BuyItem(kBackgroundItem, Value, Prices[static_cast<std::size_t>(Value)]);
}

}  // namespace decant
