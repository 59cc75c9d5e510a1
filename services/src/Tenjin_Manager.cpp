// The first attribution service's component: connection, coin and level milestones.
#include "services/Tenjin_Manager.h"

#include <string>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "services/coin_milestones.h"
#include "shared/attribution/attribution_client.h"

namespace decant {
namespace {

attribution::AttributionClient& first_client() {
  return attribution::first_service(engine::platform().settings.attribution_api_key);
}

}  // namespace

Tenjin_Manager* Tenjin_Manager::instance = nullptr;
int32_t Tenjin_Manager::currentThousand = 0;

void Tenjin_Manager::awake() {
  // An instance already marked destroyed doesn't count, so its successor can take over before the
  // old on_destroy has run.
  if (instance && instance != this && !instance->destroyed()) {
    duplicate_ = true;
    object().destroy();
    return;
  }
  instance = this;
  LevelMilestones::current = this;
  coin_milestones().connect(*this, [this](int32_t coins) { TenjinCoinsEvents(coins); });
  pause_listener_ =
      attribution::add_pause_listener([this](bool paused) { OnApplicationPause(paused); });
}

void Tenjin_Manager::start() {
  // A duplicate has only asked for its destruction in awake, so the flag keeps it from connecting
  // if start still runs.
  if (!duplicate_) TenjinConnect();
}

void Tenjin_Manager::on_destroy() {
  // The pause listener captures this and has no owner, unlike the coin connection, so it must be
  // removed by hand.
  if (pause_listener_) attribution::remove_pause_listener(pause_listener_);
  pause_listener_ = 0;
  // Both pointers are cleared only if they still name this object; a duplicate or replaced
  // component leaves its successor's in place.
  if (instance == this) instance = nullptr;
  if (LevelMilestones::current == this) LevelMilestones::current = nullptr;
}

void Tenjin_Manager::OnApplicationPause(bool pauseStatus) {
  // Runs on resume only, so each return to the game connects again.
  if (!pauseStatus) TenjinConnect();
}

void Tenjin_Manager::TenjinConnect() {
  attribution::AttributionClient& client = first_client();
  client.set_app_store(attribution::AppStoreType::googleplay);
  client.connect();
}

void Tenjin_Manager::TenjinCoinsEvents(int32_t coins) {
  const int32_t band = coins / 1000;
  currentThousand = band;
  // One event per band: 6250 coins give band 6 and send 6000_Coins_Achieved, then 6900 is still
  // band 6 and stops here. A balance that jumps from 5900 to 7000 never reports band 6.
  if (coins > 500999 || band <= lastDebugPrintedFor) return;
  const bool milestone =
      band == 6 || band == 40 || band == 100 || (coins >= 500000 && coins <= 500999);
  if (!milestone) return;
  const std::string name = std::to_string(band * 1000) + "_Coins_Achieved";
  TenjinGeneralEvent(name);
  engine::log::info(name);
  lastDebugPrintedFor = band;
}

void Tenjin_Manager::TenjinGeneralEvent(const std::string& eventName) {
  first_client().send_event(eventName);
}

void Tenjin_Manager::LevelCompleteEvent(int32_t level) {
  engine::log::info("level milestone " + std::to_string(level));
  first_client().send_event("Level_" + std::to_string(level) + "_Complete");
  attribution::AttributionClient& second = attribution::second_service();
  second.send_event("level_" + std::to_string(level) + "_complete");
  // The second service also gets the level less ten: level 25 sends level_25_complete and
  // Level_15, level 10 only level_10_complete.
  if (level > 10) second.send_event("Level_" + std::to_string(level - 10));
}

void Tenjin_Manager::TenjinLevelEvent(int32_t level) {
  const std::string name = "JumpedToLevel_" + std::to_string(level);
  engine::log::info(name);
  first_client().send_event(name);
  attribution::second_service().send_event(name);
}

}  // namespace decant
