// The widgets' component types, by the names screen files use.
#include "widgets/widgets_components.h"

#include "engine/component_registry.h"
#include "widgets/AnimUIMove.h"
#include "widgets/CustomTabButton.h"
#include "widgets/FadeAnimation.h"
#include "widgets/PanelOpener.h"
#include "widgets/TabbedSystemLogic.h"
#include "widgets/slide_panels.h"

namespace decant {

// The template argument picks the class and the string is the key that screen files hold. A class
// can be renamed freely as long as its string stays the same, odd spellings such as
// "BottomBarContailer" included; changing a string means changing every screen file that uses it.
// A new component needs its own line here.
void register_widgets_components() {
  engine::register_component<AnimUIMove>("AnimUIMove");
  engine::register_component<FadeAnimation>("FadeAnimation");
  engine::register_component<TabbedSystemLogic>("TabbedSystemLogic");
  engine::register_component<CustomTabButton>("CustomTabButton");
  engine::register_component<BottomBarContailer>("BottomBarContailer");
  engine::register_component<RateUsScreenController>("RateUsScreenController");
  engine::register_component<MoreGamesController>("MoreGamesController");
  engine::register_component<HowToPlayController>("HowToPlayController");
  engine::register_component<setscrollreacttoabove>("setscrollreacttoabove");
  engine::register_component<PanelOpener>("PanelOpener");
  engine::register_component<HiddenWithoutAddress>("HiddenWithoutAddress");
}

}  // namespace decant
