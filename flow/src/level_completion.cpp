// Completion of a level, by play or by the rewarded skip. The branch compares the
// backend's level with the level being played; the display follows one second later
// as deferred calls on the screen's UIManager, so they end with the screen.
#include "flow/level_completion.h"

#include "engine/log.h"
#include "flow/UIManager.h"
#include "shared/Helpers.h"
#include "shared/account.h"
#include "shared/board_events.h"

namespace decant {
namespace {

constexpr double kDisplayDelay = 1.0;

struct RaisedLevel {
  const UIManager* screen = nullptr;
  int level = 0;
};
RaisedLevel raised;

void show_later(void (UIManager::*operation)(), const char* missing) {
  if (UIManager* screen = UIManager::instance)
    screen->invoke(operation, kDisplayDelay);
  else
    engine::log::warning(missing);
}

void HandleOnlineLevelSkip(int online_level) {
  if (Account* backend = Account::current) {
    raised = {UIManager::instance, online_level + 1};
    backend->AddLevel(online_level + 1);
    const PlayerDetails& record = backend->playerDetails;
    backend->SavePlayerData(record.lastReward, record.lastRewardTime,
                            record.lastWithdrawRequestTime, record.specialPass);
  }
  show_later(&UIManager::LevelCompelete,
             "Level complete, but the screen has no UIManager to show it");
}

void HandleLocalLevelSkip() {
  show_later(&UIManager::LocalLevelComplete,
             "Level replayed, but the screen has no UIManager to show it");
}

}  // namespace

void complete_level(int completions) {
  if (completions > 1) {
    engine::log::info("This board already handed its level on; the repeat is ignored");
    return;
  }
  const int online_level = account_level();
  const int local_level = Helpers::VerifyCurrentLocalLevel();
  if (online_level == local_level)
    HandleOnlineLevelSkip(online_level);
  else
    HandleLocalLevelSkip();
}

int level_raised_to() {
  return raised.screen && raised.screen == UIManager::instance ? raised.level : 0;
}

engine::Connection connect_level_completion() {
  return board_events().levelCompleted.connect(complete_level);
}

}  // namespace decant
