// Lock strings, lock overlays and the shop items built from the price list.
#include "rewards/shop_items.h"

#include <nlohmann/json.hpp>

#include "engine/button.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/atomic_file.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "engine/text.h"

namespace decant::rewards {

// Turns a price list into clickable shop items and keeps ownership as a string with one character
// per item, where '1' means owned. The lock overlay is the item's second child, and its active
// state is what the other functions read as locked. Stored ownership therefore has to reach the
// overlays through show_owned before owned_or_first can judge the equipped item.
engine::Object* lock_overlay(engine::Object* item) {
  return item && item->child_count() > 1 ? item->child(1) : nullptr;
}

bool is_locked(engine::Object* item) {
  engine::Object* overlay = lock_overlay(item);
  // An item without an overlay counts as unlocked.
  return overlay && overlay->active_self();
}

std::string mark_owned(std::string lock, int index) {
  if (index < 0) return lock;
  // Pads with '0' up to the position and never shortens: "1" with index 3 grows to "1000" and then
  // becomes "1001".
  if (static_cast<int>(lock.size()) <= index) lock.resize(static_cast<std::size_t>(index) + 1, '0');
  lock[static_cast<std::size_t>(index)] = '1';
  return lock;
}

std::string store_owned(std::string_view key, std::string_view fallback, int index) {
  auto& prefs = engine::platform().prefs;
  std::string lock = mark_owned(prefs.get_string(key, fallback), index);
  prefs.set_string(key, lock);
  return lock;
}

void show_owned(const std::vector<engine::Object*>& items, const std::string& lock) {
  // Stops at the shorter of the two, so the string and the item list may differ in length.
  // Overlays are only hidden here, never put back.
  for (std::size_t i = 0; i < lock.size() && i < items.size(); ++i)
    if (lock[i] == '1')
      if (engine::Object* overlay = lock_overlay(items[i])) overlay->set_active(false);
}

int owned_or_first(const std::vector<engine::Object*>& items, int stored, const std::string& shop,
                   const std::string& noun) {
  if (stored >= 0 && stored < static_cast<int>(items.size()) &&
      !is_locked(items[static_cast<std::size_t>(stored)]))
    return stored;
  engine::log::warning(shop + ": the stored " + noun + " " + std::to_string(stored) +
                       " is not owned; equipping " + noun + " 0");
  return 0;
}

std::vector<ShopEntry> read_shop_entries(const std::string& data_dir, const std::string& file,
                                         const std::string& section) {
  std::vector<ShopEntry> entries;
  const auto text = engine::read_whole_file(data_dir + "/" + file);
  // Parsing without exceptions turns a missing, empty or malformed file into a discarded document,
  // so all three end in the same error and an empty list.
  nlohmann::json doc = nlohmann::json::parse(text ? *text : std::string(), nullptr, false);
  if (doc.is_discarded() || !doc.contains(section) || !doc[section].is_array()) {
    engine::log::error("shop: " + file + " has no list \"" + section + "\"");
    return entries;
  }
  for (const auto& e : doc[section]) {
    ShopEntry entry;
    entry.price = e.value("price", 0);
    entry.sprite.name = e.value("sprite", "");
    entries.push_back(entry);
  }
  return entries;
}

std::vector<engine::Object*> build_shop_items(engine::Runtime& runtime,
                                              const engine::TemplateRef& item_template,
                                              engine::Object* parent,
                                              const std::vector<ShopEntry>& entries) {
  std::vector<engine::Object*> items;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    engine::Object* item = runtime.instantiate(item_template, parent);
    // Stopping, rather than skipping, keeps each item at the position of its entry; the list may
    // then be shorter than the entries.
    if (!item) break;
    item->set_name("Item" + std::to_string(i));
    // Backgrounds sit inside a frame: the item is the frame's first child.
    engine::Object* target = item->find("Item") ? item->find("Item") : item;
    // The picture is the first child's image, or the item's own when that child has none.
    engine::Object* picture = target->child_count() > 0 ? target->child(0) : nullptr;
    engine::Image* image = picture ? picture->get_component<engine::Image>() : nullptr;
    if (!image) image = target->get_component<engine::Image>();
    if (image) image->sprite = entries[i].sprite;
    if (engine::Object* overlay = lock_overlay(target))
      if (auto* price = overlay->get_component_in_children<engine::Text>(true))
        price->text = std::to_string(entries[i].price);
    // The inner item is returned, not its frame, because lock_overlay counts children from there.
    items.push_back(target);
  }
  return items;
}

PricedItems build_priced_items(engine::Runtime& runtime, const std::string& prices_file,
                               const std::string& section, const engine::TemplateRef& item_template,
                               engine::Object* parent, const std::function<void(int)>& on_click) {
  const auto entries = read_shop_entries(runtime.config().data_dir, prices_file, section);
  PricedItems out;
  out.items = build_shop_items(runtime, item_template, parent, entries);
  // Prices cover all entries, even when fewer items were built; position i means the same entry in
  // both lists.
  for (const auto& e : entries) out.prices.push_back(e.price);
  for (std::size_t i = 0; i < out.items.size(); ++i)
    if (auto* button = out.items[i]->get_component<engine::Button>())
      button->add_listener([on_click, i] { on_click(static_cast<int>(i)); });
  return out;
}

}  // namespace decant::rewards
