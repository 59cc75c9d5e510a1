// The profile rows from the backend mirrors and the device's counters.
#include "rewards/UserProfileController.h"

#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/text.h"
#include "shared/account.h"
#include "shared/panel_motion.h"
#include "shared/pref_keys.h"

namespace decant {

// Fills the profile labels from one list of strings that rows builds afresh from the account and
// the preference store. on_enable writes them all as the panel appears, and update keeps them
// current while it runs. Labels are matched by position, so userData must follow the order rows
// returns: level, unlocked funnels, claimed rewards, hints used, coins.
void UserProfileController::fields(engine::Fields& f) {
  f("userData", userData);
}

UserProfileController::UserProfileController() {
  register_operation("OnBtnClick", [this](const std::string& name) { OnBtnClick(name); });
}

void UserProfileController::awake() {}

std::vector<std::string> UserProfileController::rows() {
  const Account* backend = Account::current;
  const engine::PreferenceStore& prefs = engine::platform().prefs;
  // Without an account, level and coins fall back to 0, so the first row reads "0 / 1000"; the
  // other rows come from the store.
  const int32_t level = backend ? backend->userLevel : 0;
  const int32_t coins = backend ? backend->userCoins : 0;
  return {
      std::to_string(level) + " / 1000",
      std::to_string(prefs.get_int(keys::totalUnlockFunnels, pref_defaults::totalUnlockFunnels)) +
          " / 7",
      std::to_string(prefs.get_int(keys::ClaimedRewards, pref_defaults::ClaimedRewards)) + " / 9",
      std::to_string(prefs.get_int(keys::HintsUsed, pref_defaults::HintsUsed)),
      std::to_string(coins)};
}

void UserProfileController::on_enable() {
  const std::vector<std::string> texts = rows();
  for (size_t i = 0; i < texts.size() && i < userData.size(); ++i)
    if (userData[i]) userData[i]->text = texts[i];
}

void UserProfileController::update() {
  const std::vector<std::string> texts = rows();
  // The strings are rebuilt on every update, but a label is assigned only when its text differs.
  for (size_t i = 0; i < texts.size() && i < userData.size(); ++i)
    if (userData[i] && userData[i]->text != texts[i]) userData[i]->text = texts[i];
}

void UserProfileController::OnBtnClick(const std::string& Name) {
  motion::click_sound();
  if (Name != "Back") return;
  // The panel is switched off only once the slide has finished, since doing it earlier would hide
  // the motion.
  motion::slide_x(&object(), kBackSlideTo, engine::Ease::in_out_elastic, {overShoot, period},
                  enteryTime)
      .on_complete([this] { object().set_active(false); });
}

}  // namespace decant
