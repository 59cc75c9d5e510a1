// Registration of the surprise pop-up and connectivity watchdog components.
#include "services/popups_components.h"

#include "engine/component_registry.h"
#include "services/CheckInternetConnection.h"
#include "services/PopUpsManager.h"
#include "services/SurprisePopUpController.h"

namespace decant {

// Adds three component types to the engine's registry, each under the string name paired with it
// here. The static's initializer runs on the first call alone, so later calls register nothing a
// second time.
void register_popups_components() {
  static const bool registered = [] {
    engine::register_component<PopUpsManager>("PopUpsManager");
    engine::register_component<SurprisePopUpController>("SurprisePopUpController");
    engine::register_component<CheckInternetConnection>("CheckInternetConnection");
    return true;
  }();
  (void)registered;
}

}  // namespace decant
