// The spin cycle: idle, spinning, waiting for the advertisement, rewarded, closed.
#include "rewards/Demo.h"

#include <cmath>

#include "engine/button.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "rewards/picker_wheel.h"
#include "rewards/reward_panels.h"
#include "shared/ads/reward_hooks.h"
#include "shared/prefmanager.h"

namespace decant {

// Holds the prize of a wheel spin back until a rewarded advertisement has ended. SpinTheWheel()
// stores the piece the wheel stopped on in _wheelIndex and _wheelAmount and requests the
// advertisement; the hooks set in awake() then lead either to AfterAdsWatched(), which pays the
// stored piece through grant(), or to UserDidntWatchAds(), which only frees the button.
// OriginalFunc() installs a different end handler that pays at once, without an advertisement.
Demo* Demo::instance = nullptr;

void Demo::fields(engine::Fields& f) {
  f("spinButton", spinButton);
  f("pickerWheel", pickerWheel);
  f("TotalHints", TotalHints);
  f("rewardScreen", rewardScreen);
  f("rewardContainer", rewardContainer);
  f("rewardAmount", rewardAmount);
  f("Coins", Coins);
  f("Hints", Hints);
}

Demo::Demo() {
  register_operation("SpinTheWheel", [this] { SpinTheWheel(); });
  register_operation("OriginalFunc", [this] { OriginalFunc(); });
}

void Demo::awake() {
  if (instance && instance != this && !instance->destroyed()) {
    object().destroy();
    return;
  }
  instance = this;
  ads::reward_hooks().spin_after_ads = [this] { AfterAdsWatched(); };
  ads::reward_hooks().spin_ad_closed = [this] { UserDidntWatchAds(); };
  if (spinButton) spinButton->add_listener([this] { SpinTheWheel(); });
}

void Demo::on_destroy() {
  // A duplicate turned away in awake() is not the instance, and its end must not clear the hooks
  // of the live one.
  if (instance != this) return;
  instance = nullptr;
  ads::reward_hooks().spin_after_ads = nullptr;
  ads::reward_hooks().spin_ad_closed = nullptr;
}

void Demo::SpinTheWheel() {
  if (!pickerWheel) {
    engine::log::error("Demo: no picker wheel to spin");
    return;
  }
  if (pickerWheel->IsSpinning()) return;
  rewards::set_button_state(spinButton, false);
  pickerWheel->Spin();
  pickerWheel->OnSpinEnd([this](const WheelPiece& piece) {
    // A player who closed the wheel before it stopped has left the spin: an
    // advertisement starting over whatever they went to would come from nowhere.
    if (!in_view()) {
      engine::log::info("the wheel was closed before it stopped: no prize");
      rewards::set_button_state(spinButton, true);
      return;
    }
    _wheelIndex = piece.index;
    _wheelAmount = piece.amount;
    rewards::request_rewarded(RewardedPurpose::Spin);
  });
}

void Demo::AfterAdsWatched() {
  rewards::set_button_state(spinButton, false);
  rewards::reward_sound();
  grant(_wheelIndex, _wheelAmount);
}

void Demo::UserDidntWatchAds() {
  rewards::set_button_state(spinButton, true);
}

void Demo::OriginalFunc() {
  if (!pickerWheel) return;
  pickerWheel->OnSpinEnd([this](const WheelPiece& piece) {
    engine::log::info("wheel stopped on " + std::to_string(piece.index) + " (" + piece.label +
                      "), amount " + std::to_string(piece.amount) + ", chance " +
                      std::to_string(piece.chance));
    rewards::reward_sound();
    grant(piece.index, piece.amount);
    rewards::set_button_state(spinButton, true);
  });
  rewards::set_button_state(spinButton, false);
}

void Demo::grant(int index, int amount) {
  if (index < 0 || index > 9) return;
  if (is_hint_prize(index)) {
    totalHintsValue = amount + prefmanager::Gethintvalue();
    const bool on_gameplay = runtime().screen_build_index() == 2;
    if (on_gameplay) rewards::set_text(TotalHints, std::to_string(totalHintsValue));
    if (rewardContainer) rewardContainer->sprite = Hints;
    engine::set_text_key(rewardAmount, "wheel.prize.hints", {{"n", engine::arg(amount)}});
    prefmanager::SetHintValue(totalHintsValue);
    // The wheel's own label is not the toolbar's: the hint counter there (and its
    // stock-or-advertisement look) is the gameplay screen's to refresh.
    if (on_gameplay) {
      if (const auto& refresh = ads::reward_hooks().refresh_tube_and_hint) refresh();
    }
  } else {
    rewards::add_coins(amount, "wheel_prize");
    if (rewardContainer) rewardContainer->sprite = Coins;
    engine::set_text_key(rewardAmount, "wheel.prize.coins", {{"n", engine::arg(amount)}});
  }
  // Closed while its advertisement played: the prize is paid all the same, but its
  // panel would only show up, stale, the next time the wheel opens.
  if (!in_view()) return;
  if (rewardScreen) rewardScreen->set_active(true);
  rewards::slide_x(rewardScreen, 0, engine::Ease::in_out_elastic, overShoot, period);
}

bool Demo::in_view() const {
  return object().active_in_hierarchy() && std::abs(object().local_position().x) < 1.0f;
}

}  // namespace decant
