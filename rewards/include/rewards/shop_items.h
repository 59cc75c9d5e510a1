// What the two shops share: items with a lock overlay as their second child,
// lock strings with one character per item, and items built from the price list.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fields.h"

namespace engine {
class Object;
class Runtime;
}  // namespace engine

namespace decant::rewards {

// The lock overlay of an item (its child 1), or nullptr.
engine::Object* lock_overlay(engine::Object* item);
bool is_locked(engine::Object* item);
// `lock` with position `index` marked owned; short strings are padded with "0".
std::string mark_owned(std::string lock, int index);
// Marks `index` owned in the lock string stored under the preference `key` (or
// `fallback` when none is stored), stores it back and returns it.
std::string store_owned(std::string_view key, std::string_view fallback, int index);
// Hides the lock overlay of every item the lock string marks owned.
void show_owned(const std::vector<engine::Object*>& items, const std::string& lock);
// `stored` when it names an owned item, else 0 with a warning: equipping a locked item
// would turn a refresh into a purchase. `shop` and `noun` name them in the warning.
int owned_or_first(const std::vector<engine::Object*>& items, int stored, const std::string& shop,
                   const std::string& noun);

struct ShopEntry {
  int price = 0;
  engine::Sprite sprite;
};
// The list `section` ("bottles", "backgrounds") of a price file in the data folder.
std::vector<ShopEntry> read_shop_entries(const std::string& data_dir, const std::string& file,
                                         const std::string& section);
// Copies `item_template` once per entry under `parent`: names "Item<i>", the picture in
// child 0 (or the item) and the price on the lock overlay's text. Returns the items.
std::vector<engine::Object*> build_shop_items(engine::Runtime& runtime,
                                              const engine::TemplateRef& item_template,
                                              engine::Object* parent,
                                              const std::vector<ShopEntry>& entries);

// A shop's items built from the list `section` of its price file, with their prices in
// the same order; a click on item i calls `on_click(i)`.
struct PricedItems {
  std::vector<engine::Object*> items;
  std::vector<int> prices;
};
PricedItems build_priced_items(engine::Runtime& runtime, const std::string& prices_file,
                               const std::string& section, const engine::TemplateRef& item_template,
                               engine::Object* parent, const std::function<void(int)>& on_click);

}  // namespace decant::rewards
