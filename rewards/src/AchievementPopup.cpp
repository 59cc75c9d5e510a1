// The achievements pop-up, which evaluates its rows each time it opens.
#include "rewards/AchievementPopup.h"

#include "engine/canvas.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/text.h"
#include "engine/tween.h"
#include "rewards/Achievement.h"
#include "rewards/reward_panels.h"
#include "shared/account.h"
#include "shared/pref_keys.h"

namespace decant {

// Fades and grows the pop-up in on each enable, then checks the rows against the account's level
// and coins. Rows and tiers pair up by position, so the order of the achievements list matters. A
// row that passes both tests is unlocked, and its first unlock is reported once, with a stored
// flag as the memory.
void AchievementPopup::fields(engine::Fields& f) {
  f("achievements", achievements);
  f("canvasGroup", canvasGroup);
  f("popup", popup);
}

AchievementPopup::AchievementPopup() {
  register_operation("Close", [this] { Close(); });
}

void AchievementPopup::awake() {}

void AchievementPopup::on_enable() {
  if (canvasGroup) {
    canvasGroup->alpha = 0;
    engine::tween::fade(canvasGroup, 1, 0.35f);
  }
  if (popup) {
    // Only x and y grow, from a fifteenth to full size; z keeps its own value throughout.
    const float z = popup->local_scale().z;
    popup->set_local_scale({1.0f / 15, 1.0f / 15, z});
    engine::tween::scale(popup, {1, 1, z}, 0.35f).ease(engine::Ease::out_back);
  }
  evaluate();
}

void AchievementPopup::Close() {
  object().set_active(false);
}

void AchievementPopup::evaluate() {
  Account* backend = Account::current;
  if (!backend) {
    engine::log::warning("achievements: no backend component; every row stays locked");
    for (Achievement* row : achievements)
      if (row) row->LockAchievement();
    return;
  }
  const auto& thresholds = backend->currentAchievements;
  auto& prefs = engine::platform().prefs;
  for (std::size_t i = 0; i < achievements.size(); ++i) {
    Achievement* row = achievements[i];
    if (!row) continue;
    // Until the tier configuration arrives a row has no requirement to show: it stays locked.
    if (i >= thresholds.size()) {
      row->LockAchievement();
      continue;
    }
    row->requiredlevel = thresholds[i].levelNeed;
    row->requiredCoin = thresholds[i].coinNeed;
    row->achievementIndex = thresholds[i].Achievement;
    row->SetAchievement();
    // Both conditions must hold: with levelNeed 10 and coinNeed 500, level 12 with 300 coins stays
    // locked.
    if (backend->userLevel < row->requiredlevel || backend->userCoins < row->requiredCoin) {
      row->LockAchievement();
      continue;
    }
    row->UnlockAchievement();
    const std::string key = keys::Achievement(row->achievementIndex);
    // Zero means not yet reported; writing 1 afterwards keeps the event from going out again at
    // the next opening. The flag belongs to the configured achievementIndex, not to the row's
    // position.
    if (prefs.get_int(key, pref_defaults::Achievement) == 0) {
      rewards::send_attribution_event("Achievement_" + std::to_string(row->achievementIndex) +
                                      "_Unlocked");
      prefs.set_int(key, 1);
    }
  }
}

}  // namespace decant
