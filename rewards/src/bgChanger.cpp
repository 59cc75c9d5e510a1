// The gameplay background: the equipped one of the authored backgrounds.
#include "rewards/bgChanger.h"

#include <string>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "rewards/reward_panels.h"
#include "shared/pref_keys.h"

namespace decant {

// Reads the equipped background's index once in awake and sets that sprite on its own object at
// every update, so an index stored later shows only after another awake.
void bgChanger::fields(engine::Fields& f) {
  f("bg1", bg1);
}

void bgChanger::awake() {
  bgvalue = engine::platform().prefs.get_int(keys::gameplaybgvalue, pref_defaults::gameplaybgvalue);
  if (bgvalue < 0 || bgvalue >= static_cast<int>(bg1.size())) {
    engine::log::warning("gameplay background " + std::to_string(bgvalue) +
                         " is not authored; showing 0");
    bgvalue = 0;
  }
}

void bgChanger::update() {
  // Still needed after the fallback to 0: with an empty bg1, 0 is out of range too.
  if (bgvalue < static_cast<int>(bg1.size()))
    rewards::set_sprite(&object(), bg1[static_cast<std::size_t>(bgvalue)]);
}

}  // namespace decant
