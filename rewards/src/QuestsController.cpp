// Quest states 0 (wait), 1 (claim), 2 (claimed) per quest, kept in the store.
#include "rewards/QuestsController.h"

#include "engine/button.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/text.h"
#include "shared/pref_keys.h"

namespace decant {

// Draws each quest's claim button from the state in the preference store and pays out its reward
// once. The store is the only link between the steps: mark_milestones raises a quest to 1 there,
// checkClaimQuests reads it back when the panel is enabled, and OnClaimBtnClick moves it to 2. The
// coin label runs separately, on its own subscription.
QuestsController* QuestsController::instance = nullptr;

void QuestsController::fields(engine::Fields& f) {
  f("TotalCoins", TotalCoins);
  f("claimBtn", claimBtn);
  f("claimText", claimText);
  f("On", On);
  f("Off", Off);
}

QuestsController::QuestsController() {
  rewards::register_index_operation(*this, "OnClaimBtnClick",
                                    [this](int i) { OnClaimBtnClick(i); });
  register_operation("OnBackBtnClick", [this] { OnBackBtnClick(); });
}

void QuestsController::awake() {
  if (!instance) instance = this;
  coins_.subscribe([this](int32_t coins) { UpdateUserTextCoinsUI(coins); });
}

void QuestsController::on_enable() {
  // Read again on each enable, because mark_milestones writes to the store without redrawing any
  // row.
  checkClaimQuests();
}

void QuestsController::on_destroy() {
  coins_.reset();
  if (instance == this) instance = nullptr;
}

void QuestsController::show(int index, int state) {
  // A negative index becomes a huge unsigned value here, so the size checks below turn it into
  // null as they do an index past the end.
  const auto i = static_cast<std::size_t>(index);
  engine::Button* button = i < claimBtn.size() ? claimBtn[i] : nullptr;
  engine::Text* caption = i < claimText.size() ? claimText[i] : nullptr;
  if (button) rewards::set_sprite(&button->object(), state == 1 ? On : Off);
  rewards::set_button_state(button, state == 1);
  // A stored value other than 1 or 2 reads as waiting, with the button left unusable.
  engine::set_text_key(caption, state == 1   ? "quests.claim"
                                : state == 2 ? "quests.claimed"
                                             : "quests.wait");
}

void QuestsController::checkClaimQuests() {
  auto& prefs = engine::platform().prefs;
  for (int i = 0; i < keys::quest_count; ++i)
    show(i, prefs.get_int(keys::QuestCompleted(i), pref_defaults::QuestCompleted));
}

void QuestsController::OnClaimBtnClick(int index) {
  if (index < 0 || index >= keys::quest_count) {
    engine::log::error("quests: there is no quest " + std::to_string(index));
    return;
  }
  auto& prefs = engine::platform().prefs;
  // The button is usable only in the claimable state; a call from anywhere else
  // must not pay a quest twice either.
  if (prefs.get_int(keys::QuestCompleted(index), pref_defaults::QuestCompleted) != 1) {
    engine::log::warning("quests: quest " + std::to_string(index) + " is not claimable");
    return;
  }
  rewards::add_coins(reward_of(index), "quest_reward");
  // Storing 2 is what makes a second call stop at the check above, so it goes with the payment.
  prefs.set_int(keys::QuestCompleted(index), 2);
  show(index, 2);
}

void QuestsController::OnBackBtnClick() {
  rewards::slide_x(&object(), 3700, engine::Ease::out_elastic, overShoot, period);
}

void QuestsController::UpdateUserTextCoinsUI(int coins) {
  rewards::set_text(TotalCoins, std::to_string(coins));
}

void QuestsController::mark_milestones(int counter) {
  auto& prefs = engine::platform().prefs;
  for (std::size_t q = 0; q < milestones.size(); ++q) {
    const std::string key = keys::QuestCompleted(static_cast<int>(q));
    // Only an exact match marks a quest, so the counter has to be passed in at each value it
    // takes. A quest already claimed (2) stays claimed even if the counter reaches its milestone
    // again.
    if (counter == milestones[q] && prefs.get_int(key, pref_defaults::QuestCompleted) != 2)
      prefs.set_int(key, 1);
  }
}

}  // namespace decant
