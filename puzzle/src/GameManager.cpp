// The tap handler of the board and the level-complete entry point.
#include "puzzle/GameManager.h"

#include "engine/camera.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/physics2d.h"
#include "engine/runtime.h"
#include "puzzle/Bottlecontroller.h"
#include "puzzle/LevelContainer.h"
#include "shared/SoundManager.h"
#include "shared/ads/reward_hooks.h"
#include "shared/board_events.h"

namespace decant {
GameManager* GameManager::instance = nullptr;

void GameManager::awake() {
  if (instance && instance != this) {
    object().destroy();
    return;
  }
  instance = this;
  // A skip paid by a rewarded advertisement completes this board as play would.
  ads::reward_hooks().skip_level = [] {
    if (instance) instance->MakeLevelComplete();
  };
}

void GameManager::on_destroy() {
  if (instance != this) return;
  instance = nullptr;
  ads::reward_hooks().skip_level = nullptr;
}

void GameManager::update() {
  const engine::Input& input = runtime().input();
  if (!input.tap_down_this_frame()) return;
  // A tap on a usable control (the tool buttons, a panel) is the interface's, not the board's.
  if (input.tap_over_interface()) return;
  const engine::Camera* camera = engine::Camera::main();
  if (!camera) return;
  const engine::Vec3 world = camera->screen_to_world(input.tap_position());
  engine::Collider2D* area = engine::physics2d::overlap_point(runtime(), world.xy());
  if (!area) return;
  Bottlecontroller* bottle = area->object().get_component<Bottlecontroller>();
  if (!bottle) return;
  handle_bottle_tap(*bottle);
}

void GameManager::handle_bottle_tap(Bottlecontroller& bottle) {
  // Its tap area is off while it pours; this keeps the rule if an area overlaps.
  if (bottle.is_pouring()) return;

  if (!firstbottle) {
    firstbottle = &bottle;
    if (!bottle.filled() && bottle.numberofcolorsinbottle() >= 1) {
      bottle.Selected = true;
      bottle.start_lift_or_drop();
    } else {
      bottle.Selected = false;
      bottle.start_lift_or_drop();
      firstbottle = nullptr;
    }
    return;
  }

  if (&bottle == firstbottle) {
    bottle.Selected = false;
    bottle.start_lift_or_drop();
    firstbottle = nullptr;
    return;
  }

  Bottlecontroller& first = *firstbottle;
  secondbottle = &bottle;
  first.otherbottlecontrollerref = &bottle;
  first.UpadteTopColorValues();
  bottle.UpadteTopColorValues();
  // The board's session decides: the colour rule, room, and one pour at a time (a
  // bottle capped by the liquid on its way cannot pour) are refused the same way.
  LevelContainer* board = first.board();
  const puzzle::PourRefusal why =
      board ? board->animator().pour(first, bottle) : puzzle::PourRefusal::kNoSuchBottle;
  if (why != puzzle::PourRefusal::kNone) {
    if (SoundManager::instance) {
      SoundManager::instance->errorSOund();
      SoundManager::instance->MakeVibaration();
    }
    first.Selected = false;
    first.start_lift_or_drop();
  }
  secondbottle = nullptr;
  firstbottle = nullptr;
}

void GameManager::forget_selection_of(const Bottlecontroller& bottle) {
  if (firstbottle == &bottle) firstbottle = nullptr;
}

void GameManager::MakeLevelComplete() {
  ++level_completions_;
  engine::Signal<int>& completed = board_events().levelCompleted;
  if (completed.empty()) {
    engine::log::info("GameManager: level complete (no progression hand-off installed)");
    return;
  }
  completed.emit(level_completions_);
}

}  // namespace decant
