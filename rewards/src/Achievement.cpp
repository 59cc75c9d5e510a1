// One achievement row: its target, its locked and unlocked look.
#include "rewards/Achievement.h"

#include "engine/canvas.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/text.h"
#include "engine/tween.h"
#include "rewards/reward_panels.h"
#include "shared/account.h"
#include "shared/pref_keys.h"

namespace decant {

// Drives one row of the achievements list, where the lock object alone tells locked from unlocked.
// The caller fills in the requirement fields, then calls SetAchievement, which leaves the row
// locked, and finally UnlockAchievement if the player qualifies.
void Achievement::fields(engine::Fields& f) {
  f("achievementIndex", achievementIndex);
  f("requiredlevel", requiredlevel);
  f("requiredCoin", requiredCoin);
  f("achievementNameText", achievementNameText);
  f("achievementText", achievementText);
  f("lockObject", lockObject);
  f("lockText", lockText);
}

void Achievement::awake() {
  engine::set_text_key(achievementNameText, achievementText);
}

// Reads requiredlevel and requiredCoin as they stand, so both must be set first; a later change
// shows only after another call.
void Achievement::SetAchievement() {
  if (lockObject) lockObject->set_active(true);
  engine::set_text_key(lockText, "achievements.requirement",
                       {{"level", engine::arg(requiredlevel)}, {"n", engine::arg(requiredCoin)}});
}

void Achievement::UnlockAchievement() {
  if (lockObject) lockObject->set_active(false);
}

void Achievement::LockAchievement() {
  if (lockObject) lockObject->set_active(true);
}

}  // namespace decant
