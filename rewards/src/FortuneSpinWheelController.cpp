// The spin-wheel panel's frame and the shine turning behind the wheel.
#include "rewards/FortuneSpinWheelController.h"

#include "engine/object.h"
#include "engine/text.h"
#include "rewards/RewardScreenController.h"

namespace decant {

FortuneSpinWheelController* FortuneSpinWheelController::instance = nullptr;

void FortuneSpinWheelController::fields(engine::Fields& f) {
  f("TotalCoins", TotalCoins);
  f("RewardScreen", RewardScreen);
}

FortuneSpinWheelController::FortuneSpinWheelController() {
  register_operation("OnBackBtnClick", [this] { OnBackBtnClick(); });
  register_operation("OnBackBtnClickGamePlay", [this] { OnBackBtnClickGamePlay(); });
}

void FortuneSpinWheelController::awake() {
  if (!instance) instance = this;
  coins_.subscribe([this](int32_t coins) { UpdateUserCoinsUI(coins); });
}

void FortuneSpinWheelController::on_destroy() {
  coins_.reset();
  if (instance == this) instance = nullptr;
}

void FortuneSpinWheelController::UpdateUserCoinsUI(int coins) {
  rewards::set_text(TotalCoins, std::to_string(coins));
}

void FortuneSpinWheelController::OnBackBtnClick() {
  leave_to(-4600);
}

void FortuneSpinWheelController::OnBackBtnClickGamePlay() {
  leave_to(2000);
}

void FortuneSpinWheelController::leave_to(float x) {
  // Parked and hidden before the slide: parked beside the box, the prize panel would
  // sweep across the screen with it, and left in view it would be shown as won a
  // second time when the panel next slides in (which turns it on again).
  if (RewardScreen) {
    engine::Vec3 at = RewardScreen->local_position();
    at.x = RewardScreenController::kParkedAt;
    RewardScreen->set_local_position(at);
    RewardScreen->set_active(false);
  }
  rewards::slide_x(&object(), x, engine::Ease::out_elastic, overShoot, period);
}

void RotateShinnerSpinWheel::update() {
  object().set_local_rotation(object().local_rotation() + 10.0f * time().delta_time);
}

}  // namespace decant
