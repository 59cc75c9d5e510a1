// The menus' component types, registered by the names the screen files use.
#include "flow/menu_components.h"

#include "engine/component_registry.h"
#include "flow/BlockPopup.h"
#include "flow/LevelBlockerController.h"
#include "flow/LevelsSelectionController.h"
#include "flow/Localization.h"
#include "flow/MainMenuController.h"
#include "flow/MainMenuManager.h"
#include "flow/OnButtonClick.h"
#include "flow/SettingsController.h"
#include "flow/levelSelection.h"
#include "rewards/NotEnoughCoinsScreenManager.h"
#include "rewards/RewardScreenController.h"
#include "rewards/UserProfileController.h"
#include "services/AppLovin_Init.h"
#include "services/GDPRScript.h"
#include "widgets/AnimUIMove.h"
#include "widgets/CustomTabButton.h"
#include "widgets/FadeAnimation.h"
#include "widgets/TabbedSystemLogic.h"
#include "widgets/slide_panels.h"

namespace decant {

namespace {
// Registers T under a name unless the registry already holds that name, in which case the earlier
// registration stays. The name alone is compared, not the type, so two types sharing a name would
// leave only the first in use.
template <class T>
void add(const char* name) {
  if (!engine::ComponentRegistry::global().contains(name)) engine::register_component<T>(name);
}
}  // namespace

// No "done" flag is needed here: add() tests each name, so a repeated call changes nothing, and a
// type that another registration function has already entered is skipped.
void register_menu_components() {
  add<levelSelection>("levelSelection");
  add<OnButtonClick>("OnButtonClick");
  add<LevelsSelectionController>("LevelsSelectionController");
  add<BlockPopup>("BlockPopup");
  add<LevelBlockerController>("LevelBlockerController");
  add<MainMenuController>("MainMenuController");
  add<MainMenuManager>("MainMenuManager");
  add<SettingsController>("SettingsController");
  add<Localization>("Localization");
  add<GDPRScript>("GDPRScript");
  add<AppLovin_Init>("AppLovin_Init");
  add<RewardScreenController>("RewardScreenController");
  add<NotEnoughCoinsScreenManager>("NotEnoughCoinsScreenManager");
  add<UserProfileController>("UserProfileController");
  add<AnimUIMove>("AnimUIMove");
  add<FadeAnimation>("FadeAnimation");
  add<TabbedSystemLogic>("TabbedSystemLogic");
  add<CustomTabButton>("CustomTabButton");
  // The string is a lookup key and not display text, so its spelling has to match the screen
  // files; correcting it here alone would leave those files naming an unknown component.
  add<BottomBarContailer>("BottomBarContailer");
  add<RateUsScreenController>("RateUsScreenController");
  add<MoreGamesController>("MoreGamesController");
  add<HowToPlayController>("HowToPlayController");
  add<setscrollreacttoabove>("setscrollreacttoabove");
}

}  // namespace decant
