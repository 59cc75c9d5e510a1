// The surprise pop-up's timing: every check asks the backend for the time first,
// so an offline player never sees the offer, and then compares the device clock
// with where it should stand to catch a clock that was moved.
#include "services/PopUpsManager.h"

#include <cmath>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/random.h"
#include "engine/text.h"
#include "engine/tween.h"
#include "shared/ads/reward_hooks.h"
#include "shared/backend_client_factory.h"

namespace decant {
namespace {

engine::TimePoint utc_now() {
  return engine::platform().clock.utc_now();
}

}  // namespace

PopUpsManager* PopUpsManager::instance = nullptr;

void PopUpsManager::fields(engine::Fields& f) {
  f("surprisePopUp", surprisePopUp);
  f("surprisePopUpTime", surprisePopUpTime);
  f("cooldownDuration", cooldownDuration);
  f("surprisePopUpRewardText", surprisePopUpRewardText);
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
    isSurprisePopped = true;
    InitPopUp();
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
