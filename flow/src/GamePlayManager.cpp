// The stage list: the stored "level" picks the stage shown (the authored stage when
// absent); next raises "unlock" only from the newest stage.
#include "flow/GamePlayManager.h"

#include <string>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "shared/pref_keys.h"

namespace decant {

void GamePlayManager::fields(engine::Fields& f) {
  f("stage", stage);
  f("levels", levels);
}

GamePlayManager::GamePlayManager() {
  register_operation("onbackclick", [this] { onbackclick(); });
  register_operation("nextclick", [this] { nextclick(); });
}

void GamePlayManager::awake() {
  stage = engine::platform().prefs.get_int(keys::level, stage);
  if (stage < 0 || stage >= static_cast<int>(levels.size()) || !levels[std::size_t(stage)]) {
    engine::log::warning("GamePlayManager: no stage object " + std::to_string(stage));
    return;
  }
  levels[std::size_t(stage)]->set_active(true);
}

void GamePlayManager::onbackclick() {
  runtime().load_screen("levelSelection");
}

void GamePlayManager::nextclick() {
  engine::PreferenceStore& prefs = engine::platform().prefs;
  if (stage == prefs.get_int(keys::unlock, pref_defaults::unlock_stage_list)) {
    ++stage;
    prefs.set_int(keys::unlock, stage);
  }
  runtime().load_screen("levelSelection");
}

}  // namespace decant
