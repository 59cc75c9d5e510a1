// The one list of the game's component types. A type nobody references would be
// dropped from the static game library by the linker, so registration is explicit.
#include "flow/game_components.h"

#include "flow/gameplay_components.h"

#include "flow/menu_components.h"
#include "flow/prefmanager.h"
#include "flow/screen_link.h"
#include "puzzle/puzzle_components.h"
#include "rewards/rewards_components.h"
#include "rewards/ads_components.h"
#include "services/SchedulerManager.h"
#include "services/backend_components.h"
#include "services/popups_components.h"
#include "widgets/PanelOpener.h"

namespace decant {

void register_game_components() {
  static bool done = false;
  if (done) return;
  done = true;
  register_prefmanager_component();
  register_screen_link_component();
  register_puzzle_components();
  register_bus_and_scheduler_components();
  register_backend_components();
  register_popups_components();
  register_rewards_components();
  register_ads_components();
  register_menu_components();
  register_gameplay_components();
  register_panel_opener_component();
}

}  // namespace decant
