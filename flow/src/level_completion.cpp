// Completion of a level, by play or by the rewarded skip. The branch compares the
// backend's level with the level being played; the display follows one second later
// as deferred calls on the board's GameManager, so they end with the board.
#include "flow/level_completion.h"

#include "engine/log.h"
#include "flow/Helpers.h"
#include "flow/UIManager.h"
#include "puzzle/GameManager.h"
#include "services/PlayfabManager.h"

namespace decant {
namespace {

constexpr double kDisplayDelay = 1.0;

// Remembers which board raised the backend level and to what; the board pointer is only compared,
// never followed.
struct RaisedLevel {
  const GameManager* board = nullptr;
  int level = 0;
};
RaisedLevel raised;

void register_display_operations(GameManager& board) {
  // Both operations are registered together, so finding the first name means the second is there
  // too.
  if (board.has_operation("EnableOnlineLevelComplete")) return;
  board.register_operation("EnableOnlineLevelComplete", [] {
    // UIManager is looked up when the delayed call runs, not when it is scheduled, as the screen
    // may have changed in that second.
    if (UIManager::instance)
      UIManager::instance->LevelCompelete();
    else
      engine::log::warning("Level complete, but the screen has no UIManager to show it");
  });
  board.register_operation("EnableLocalLevelComplete", [] {
    if (UIManager::instance)
      UIManager::instance->LocalLevelComplete();
    else
      engine::log::warning("Level replayed, but the screen has no UIManager to show it");
  });
}

void HandleOnlineLevelSkip(GameManager& board, int online_level) {
  if (PlayfabManager* backend = PlayfabManager::instance) {
    // Recorded before AddLevel, so level_raised_to() can already answer during that call.
    // Finishing level 7 stores 8.
    raised = {&board, online_level + 1};
    backend->AddLevel(online_level + 1);
    const PlayerDetails& record = backend->playerDetails;
    // The record's own reward and withdrawal values are passed back as they are; this save is
    // about the new level.
    backend->SavePlayerData(record.lastReward, record.lastRewardTime,
                            record.lastWithdrawRequestTime, record.specialPass);
  }
  board.invoke("EnableOnlineLevelComplete", kDisplayDelay);
}

void HandleLocalLevelSkip(GameManager& board) {
  board.invoke("EnableLocalLevelComplete", kDisplayDelay);
}

}  // namespace

void complete_level(GameManager& board) {
  // The first completion has a count of 1 and passes; a later one on the same board would raise
  // the level again.
  if (board.level_completions() > 1) {
    engine::log::info("This board already handed its level on; the repeat is ignored");
    return;
  }
  register_display_operations(board);
  const int online_level = PlayfabManager::instance ? PlayfabManager::instance->userLevel : 0;
  const int local_level = Helpers::VerifyCurrentLocalLevel();
  // Equal numbers mean the player finished the newest level. With the backend at 7, finishing 7
  // raises it to 8, while finishing 3 only shows the replay display and saves nothing.
  if (online_level == local_level)
    HandleOnlineLevelSkip(board, online_level);
  else
    HandleLocalLevelSkip(board);
}

int level_raised_to() {
  // A raise made by another board counts as none and gives 0.
  return raised.board && raised.board == GameManager::instance ? raised.level : 0;
}

void install_level_completion() {
  GameManager::set_level_complete_handoff([] {
    // The board is looked up at each call, so one callback serves every later board.
    if (GameManager::instance) complete_level(*GameManager::instance);
  });
}

}  // namespace decant
