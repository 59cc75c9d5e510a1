// The surprise pop-up's timing: every check asks the backend for the time first,
// so an offline player never sees the offer, and then compares the device clock
// with where it should stand to catch a clock that was moved.
#include "services/PopUpsManager.h"

#include <cmath>

#include "engine/camera.h"
#include "engine/canvas.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/random.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "engine/tween.h"
#include "shared/ads/mediation.h"
#include "shared/ads/reward_hooks.h"
#include "shared/backend_client_factory.h"
#include "shared/board_events.h"

namespace decant {
namespace {

engine::TimePoint utc_now() {
  return engine::platform().clock.utc_now();
}

// Whether the centre of a panel's rectangle lies on the screen: panels wait parked
// beside it, hidden or faded out, until they come in.
bool on_screen(const engine::Object& panel) {
  if (!panel.active_in_hierarchy()) return false;
  if (const auto* group = panel.get_component<engine::CanvasGroup>();
      group && group->alpha <= 0.01f)
    return false;
  const engine::Rect r = panel.local_rect();
  engine::Vec2 at = panel.world_matrix().apply({r.x + r.width / 2, r.y + r.height / 2});
  const auto* canvas = panel.get_component_in_parent<engine::Canvas>();
  if (canvas && canvas->mode == engine::CanvasMode::camera_space) {
    const engine::Camera* camera = engine::Camera::main();
    if (!camera) return false;
    at = camera->world_to_screen({at.x, at.y, 0});
  }
  const auto& rt = panel.runtime();
  return at.x >= 0 && at.y >= 0 && at.x <= static_cast<float>(rt.screen_width()) &&
         at.y <= static_cast<float>(rt.screen_height());
}

}  // namespace

PopUpsManager* PopUpsManager::instance = nullptr;

void PopUpsManager::fields(engine::Fields& f) {
  f("surprisePopUp", surprisePopUp);
  f("surprisePopUpTime", surprisePopUpTime);
  f("cooldownDuration", cooldownDuration);
  f("surprisePopUpRewardText", surprisePopUpRewardText);
  f("waitWhileShown", waitWhileShown);
}

PopUpsManager::PopUpsManager() {
  register_operation("CheckServerTime", [this] { CheckServerTime(); });
}

void PopUpsManager::awake() {
  if (instance && instance != this) {
    duplicate_ = true;
    object().destroy();
    return;
  }
  instance = this;
  alive_ = std::make_shared<int>(0);
  invoke_repeating("CheckServerTime", surprisePopUpTime, surprisePopUpTime);
  lastCheckedTime = utc_now();
  lastPopupClosedTime = lastCheckedTime;
  ads::reward_hooks().surprise_popup_reward = [] {
    return instance ? instance->surprisePopUpReward : 0;
  };
  board_events().pourStarted.connect(*this, [this] { ++pours_in_flight_; });
  board_events().pourSettled.connect(*this, [this] {
    if (pours_in_flight_ > 0) --pours_in_flight_;
  });
  // An advertisement covers the screen until it closes; the one the offer's own
  // claim shows ends the player's time with the offer, so its interval counts from
  // there, not from the tap that started the video.
  ads::MediationClient& ads = ads::mediation();
  for (ads::InterstitialEvents* events :
       {static_cast<ads::InterstitialEvents*>(&ads.rewarded), &ads.interstitial}) {
    events->displayed.connect(
        *this, [this](const std::string&, const ads::AdInfo&) { ++advertisements_shown_; });
    events->hidden.connect(*this, [this](const std::string&, const ads::AdInfo&) {
      if (advertisements_shown_ > 0) --advertisements_shown_;
      if (!isSurprisePopped) lastPopupClosedTime = utc_now();
    });
  }
}

std::string PopUpsManager::held_back_by() const {
  if (advertisements_shown_ > 0) return "an advertisement";
  if (pours_in_flight_ > 0) return "a pour";
  for (const engine::Object* panel : waitWhileShown)
    if (panel && on_screen(*panel)) return panel->name();
  return "";
}

void PopUpsManager::on_destroy() {
  if (duplicate_ || instance != this) return;
  instance = nullptr;
  alive_.reset();
  ads::reward_hooks().surprise_popup_reward = nullptr;
}

backend::Client* PopUpsManager::client() const {
  return client_ ? client_ : game_backend();
}

void PopUpsManager::SetPopupDisplayStatus(bool status) {
  if (status) return;
  lastPopupClosedTime = utc_now();
  isSurprisePopped = false;
}

void PopUpsManager::CheckServerTime() {
  if (isSurprisePopped) return;
  backend::Client* c = client();
  // Not logged in: the backend would refuse, so this check is simply lost.
  if (!c || !c->logged_in()) return;
  std::weak_ptr<int> alive = alive_;
  c->get_server_time([this, alive](backend::Result<backend::ServerTime> reply) {
    if (alive.expired()) return;
    if (reply)
      OnGetTimeSuccess(reply.value());
    else
      OnGetTimeFailure(reply.error());
  });
}

void PopUpsManager::OnGetTimeSuccess(const backend::ServerTime&) {
  // The server's time only proves the backend is reachable; the gate runs on
  // the device clock, whose jumps it is meant to notice.
  const engine::TimePoint now = utc_now();
  const double elapsed = engine::seconds_between(lastPopupClosedTime, now);
  const float expected = surprisePopUpTime + static_cast<float>(engine::seconds_between(
                                                 lastPopupClosedTime, lastCheckedTime));
  engine::log::info("Surprise check at " + engine::format_iso8601(now) + ", expected " +
                    std::to_string(expected) + " s since the last close");
  if (expected > 0 && std::fabs(elapsed - expected) > 1.0) {
    engine::log::warning("Time manipulation detected!");
  } else if (elapsed >= cooldownDuration && elapsed >= surprisePopUpTime) {
    if (const std::string busy = held_back_by(); !busy.empty()) {
      engine::log::info("Surprise offer waits: " + busy + " is on the screen");
    } else {
      isSurprisePopped = true;
      InitPopUp();
    }
  }
  lastCheckedTime = now;
}

void PopUpsManager::OnGetTimeFailure(const backend::Error& error) {
  engine::log::error("Failed to fetch server time: " + error.message);
}

void PopUpsManager::InitPopUp() {
  surprisePopUpReward = engine::random::range(minRandomValue, maxRandomValue);
  UpdateUserTextCoinsUI(surprisePopUpReward);
  if (!surprisePopUp) return;
  engine::tween::kill(surprisePopUp);
  engine::tween::move_x(surprisePopUp, positionToBe, enteryTime)
      .ease(engine::Ease::in_out_elastic, overShoot, period);
}

void PopUpsManager::UpdateUserTextCoinsUI(int coins) {
  engine::set_text_key(surprisePopUpRewardText, "surprise.reward", {{"n", engine::arg(coins)}});
}

}  // namespace decant
