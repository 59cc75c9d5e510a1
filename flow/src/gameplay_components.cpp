// Registration of the gameplay screen's interface components by their screen-file names.
#include "flow/gameplay_components.h"

#include "engine/component_registry.h"
#include "flow/CoinsDisplay.h"
#include "flow/GamePlayManager.h"
#include "flow/GameWinController.h"
#include "flow/NextBtnShinner.h"
#include "flow/UIManager.h"
#include "flow/level_completion.h"
#include "flow/star_sounds.h"

namespace decant {

void register_gameplay_components() {
  // A second call returns here before registering anything, so several start-up paths may call
  // this function.
  static bool done = false;
  if (done) return;
  done = true;
  // The string is the name a screen file uses for the type, so it must stay as the files spell it.
  engine::register_component<UIManager>("UIManager");
  engine::register_component<GamePlayManager>("GamePlayManager");
  engine::register_component<CoinsDisplay>("CoinsDisplay");
  engine::register_component<NextBtnShinner>("NextBtnShinner");
  engine::register_component<GameWinController>("GameWinController");
  engine::register_component<star1Sound>("star1Sound");
  engine::register_component<Star2Sound>("Star2Sound");
  engine::register_component<Star3Sound>("Star3Sound");
  // This registers no type: it gives GameManager the callback through which a finished board
  // reaches complete_level.
  install_level_completion();
}

}  // namespace decant
