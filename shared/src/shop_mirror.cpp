// Writing the backend's shop items into the lock strings.
#include "shared/shop_mirror.h"

#include <algorithm>
#include <string>

#include "engine/log.h"
#include "shared/pref_keys.h"

namespace decant {

bool mirror_owned_items(engine::PreferenceStore& prefs,
                        const std::vector<backend::OwnedItem>& items) {
  bool changed = false;
  for (const backend::OwnedItem& item : items) {
    const bool bottle = item.kind == kBottleItem;
    if (!bottle && item.kind != kBackgroundItem) {
      engine::log::warning("shop: the backend names an item of no shop: " + item.kind);
      continue;
    }
    // Lock strings hold a position per character; nothing sensible lies far beyond.
    if (item.index < 0 || item.index >= 64) continue;
    const char* key = bottle ? keys::bottlelockfile : keys::bglockfile;
    std::string lock =
        prefs.get_string(key, bottle ? pref_defaults::bottlelockfile : pref_defaults::bglockfile);
    const auto at = static_cast<std::size_t>(item.index);
    if (lock.size() <= at) lock.resize(at + 1, '0');
    if (lock[at] == '1') continue;
    lock[at] = '1';
    prefs.set_string(key, lock);
    changed = true;
    // The profile counts skins up to the last one owned, as the bottle shop does
    // when it shows them: a device that never opens the shop shows them too.
    if (bottle)
      prefs.set_int(keys::totalUnlockFunnels,
                    std::max(prefs.get_int(keys::totalUnlockFunnels, pref_defaults::totalUnlockFunnels),
                             static_cast<int>(lock.rfind('1')) + 1));
  }
  return changed;
}

}  // namespace decant
