// A level button's tap: the lock test, the tier blockers, then the gameplay screen.
#include "flow/OnButtonClick.h"

#include <algorithm>

#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "flow/LevelsSelectionController.h"
#include "flow/levelSelection.h"
#include "shared/account.h"
#include "shared/ads/mediation.h"
#include "shared/panel_motion.h"
#include "shared/pref_keys.h"

namespace decant {

// Decides what a tap on a level button does, and handles the interstitial of its ad unit. A tap
// passes the lock, then the account's blockers, and only then is the level number stored and the
// gameplay screen loaded. On waking, a button first asks whether the screen has already requested
// its unit, so that a grid of buttons does not repeat the request. The ad handlers act once
// InitializeInterstitialAds has connected them, and the connections end with the button.
void OnButtonClick::fields(engine::Fields& f) {
  f("levelBlocker", levelBlocker);
  f("buttonvalue", buttonvalue);
  f("adUnitId", adUnitId);
  f("retryAttempt", retryAttempt);
}

OnButtonClick::OnButtonClick() {
  register_operation("onPlayclick", [this] { onPlayclick(); });
  register_operation("LoadInterstitial", [this] { LoadInterstitial(); });
}

void OnButtonClick::awake() {
  // An authored unit wins; the platform setting only fills an empty one. This comes first because
  // the check below asks about the final unit.
  if (adUnitId.empty()) adUnitId = engine::platform().settings.ads_level_interstitial_unit;
  // One load per screen serves every button of the grid; a button elsewhere loads alone.
  if (levelSelection::interstitial_asked_this_screen(adUnitId)) {
    shares_screen_load_ = true;
    return;
  }
  ads::mediation().initialize();
  LoadInterstitial();
}

void OnButtonClick::start() {
  if (!shares_screen_load_ && !levelSelection::Instance) LoadInterstitial();
}

// The lock is the child at index 1, so the order of the button's children matters. A button
// without that child counts as unlocked, as does one whose lock is hidden.
bool OnButtonClick::locked() const {
  const engine::Object* lock = object().child(1);
  return lock && lock->active_in_hierarchy();
}

void OnButtonClick::onPlayclick() {
  if (locked()) {
    motion::error_sound();
    return;
  }
  motion::click_sound();
  if (Account* backend = Account::current) {
    for (const PlayfabBlocker& blocker : backend->currentBlockers) {
      // Only a need strictly above the balance blocks. With 320 coins against a need of 500 the
      // pop-up receives the missing 180; with 500 coins the level opens.
      if (blocker.levelToBlock == buttonvalue && blocker.coinNeed > backend->userCoins) {
        if (levelSelection::Instance)
          levelSelection::Instance->OpenBlockerPopup(blocker.coinNeed - backend->userCoins);
        // The tap is refused even when there is no level selection to show the pop-up.
        return;
      }
    }
  }
  // Stored ahead of the load so that the choice is in place before the next screen starts.
  engine::platform().prefs.set_int(keys::levelvalue1, buttonvalue);
  if (LevelsSelectionController* panel = LevelsSelectionController::Instance)
    if (panel->Loading) panel->Loading->set_active(true);
  runtime().load_screen("GamePlay");
}

void OnButtonClick::LoadInterstitial() {
  ads::mediation().load_interstitial(adUnitId);
}

void OnButtonClick::InitializeInterstitialAds() {
  // Existing connections mean the work is done; connecting again would run each handler twice per
  // event.
  if (!connections_.empty()) return;
  ads::InterstitialEvents& events = ads::mediation().interstitial;
  // Only this button's unit concerns it; the other interstitial units share the events.
  auto mine = [this](const std::string& unit) { return unit == adUnitId; };
  connections_.push_back(
      events.loaded.connect(*this, [this, mine](const std::string& unit, const ads::AdInfo&) {
        if (mine(unit)) OnInterstitialLoadedEvent();
      }));
  connections_.push_back(events.load_failed.connect(
      *this, [this, mine](const std::string& unit, const ads::ErrorInfo&) {
        if (mine(unit)) OnInterstitialLoadFailedEvent();
      }));
  connections_.push_back(events.display_failed.connect(
      *this, [this, mine](const std::string& unit, const ads::ErrorInfo&, const ads::AdInfo&) {
        if (mine(unit)) OnInterstitialDisplayFailedEvent();
      }));
  connections_.push_back(
      events.hidden.connect(*this, [this, mine](const std::string& unit, const ads::AdInfo&) {
        if (mine(unit)) OnInterstitialHiddenEvent();
      }));
}

void OnButtonClick::on_destroy() {
  for (engine::Connection& connection : connections_) connection.disconnect();
  connections_.clear();
}

void OnButtonClick::OnInterstitialLoadedEvent() {
  ads::mediation().show_interstitial(adUnitId);
  // A successful load ends the run of failures, so the next one starts again from the shortest
  // wait.
  retryAttempt = 0;
}

void OnButtonClick::OnInterstitialLoadFailedEvent() {
  ++retryAttempt;
  // The wait doubles with each failure: counting from 0, the first waits 2, the second 4, and from
  // the sixth on it stays at 64. The cap also keeps the shift within range.
  invoke(&OnButtonClick::LoadInterstitial, static_cast<double>(1 << std::min(6, retryAttempt)));
}

void OnButtonClick::OnInterstitialDisplayFailedEvent() {
  LoadInterstitial();
}

void OnButtonClick::OnInterstitialHiddenEvent() {
  LoadInterstitial();
}

}  // namespace decant
