// The spin-wheel panel's frame and the shine turning behind the wheel.
#include "rewards/FortuneSpinWheelController.h"

#include <algorithm>

#include "engine/canvas.h"
#include "engine/object.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "rewards/RewardScreenController.h"

namespace decant {

// Shows the coin balance on the wheel panel and slides the panel away. The coins_ subscription
// made in awake() feeds the label until on_destroy() drops it, and both back operations share
// leave_to() with different targets.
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
  // The subscribed handler captures this, so it has to go before the component does.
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

namespace {

// Whether an interface object drawn over the screen lies wholly beside it, as the
// wheel's page does while it waits off-screen to slide in.
bool off_screen(const engine::Object& o) {
  const auto* canvas = o.get_component_in_parent<engine::Canvas>();
  if (!o.rect().enabled || !canvas || canvas->mode != engine::CanvasMode::screen_overlay)
    return false;
  const engine::Rect r = o.local_rect();
  const engine::Mat2D m = o.world_matrix();
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (engine::Vec2 c :
       {engine::Vec2{r.x, r.y}, engine::Vec2{r.x + r.width, r.y}, engine::Vec2{r.x, r.y + r.height},
        engine::Vec2{r.x + r.width, r.y + r.height}}) {
    const engine::Vec2 p = m.apply(c);
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  const auto& rt = o.runtime();
  return x1 < 0 || y1 < 0 || x0 > static_cast<float>(rt.screen_width()) ||
         y0 > static_cast<float>(rt.screen_height());
}

}  // namespace

void RotateShinnerSpinWheel::update() {
  // Out of sight the shine need not turn: the screen stays still and the game sleeps.
  if (off_screen(object())) return;
  object().set_local_rotation(object().local_rotation() + 10.0f * time().delta_time);
}

}  // namespace decant
