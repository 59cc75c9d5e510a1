// The device's lock strings ("bottlelockfile", "bglockfile") mirror the shop
// items the backend says the player owns. They are written only after the
// backend said so, at a purchase's receipt and at every login's refresh, and a
// refresh never clears a position: what this device showed as owned stays shown.
#pragma once

#include <vector>

#include "backend/types.h"
#include "engine/platform/preference_store.h"

namespace decant {

inline constexpr const char* kBottleItem = "bottle";
inline constexpr const char* kBackgroundItem = "background";

// Marks the items in their lock strings (and the profile's count of skins up to the
// last one owned); true when one changed.
bool mirror_owned_items(engine::PreferenceStore& prefs,
                        const std::vector<backend::OwnedItem>& items);

}  // namespace decant
