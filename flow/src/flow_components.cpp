// Flow's component types, by the names screen files use.
#include "flow/flow_components.h"

#include "engine/component_registry.h"
#include "flow/BlockPopup.h"
#include "flow/CoinsDisplay.h"
#include "flow/GamePlayManager.h"
#include "flow/GameWinController.h"
#include "flow/LevelBlockerController.h"
#include "flow/LevelsSelectionController.h"
#include "flow/Localization.h"
#include "flow/MainMenuController.h"
#include "flow/MainMenuManager.h"
#include "flow/NextBtnShinner.h"
#include "flow/OnButtonClick.h"
#include "flow/SettingsController.h"
#include "flow/UIManager.h"
#include "flow/board_aids.h"
#include "flow/levelSelection.h"
#include "flow/star_sounds.h"

namespace decant {

// Pairs component types of the menus and the gameplay screen with their lookup strings, spelled
// exactly like the C++ types, odd capitals included, so renaming a class need not touch its
// string. It keeps no done flag, unlike register_game_components, so a second call runs every
// registration again.
void register_flow_components() {
  // The menus.
  engine::register_component<levelSelection>("levelSelection");
  // levelSelection looks this type up on each pooled level button and writes the level number into
  // its buttonvalue.
  engine::register_component<OnButtonClick>("OnButtonClick");
  engine::register_component<LevelsSelectionController>("LevelsSelectionController");
  engine::register_component<BlockPopup>("BlockPopup");
  engine::register_component<LevelBlockerController>("LevelBlockerController");
  engine::register_component<MainMenuController>("MainMenuController");
  engine::register_component<MainMenuManager>("MainMenuManager");
  engine::register_component<SettingsController>("SettingsController");
  engine::register_component<Localization>("Localization");
  // Works with BoardResume across screens: it shows itself only while a saved level above 0
  // exists, and its click stores that level before loading the gameplay screen.
  engine::register_component<ContinueControl>("ContinueControl");
  // The gameplay screen.
  engine::register_component<UIManager>("UIManager");
  engine::register_component<GamePlayManager>("GamePlayManager");
  engine::register_component<CoinsDisplay>("CoinsDisplay");
  engine::register_component<NextBtnShinner>("NextBtnShinner");
  engine::register_component<GameWinController>("GameWinController");
  engine::register_component<UndoControl>("UndoControl");
  engine::register_component<DeadEndNotice>("DeadEndNotice");
  // Restores a saved board only when its level equals the played one.
  engine::register_component<BoardResume>("BoardResume");
  engine::register_component<star1Sound>("star1Sound");
  engine::register_component<Star2Sound>("Star2Sound");
  engine::register_component<Star3Sound>("Star3Sound");
}

}  // namespace decant
