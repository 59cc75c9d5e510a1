// The services' component types, by the names screen files use.
#include "services/services_components.h"

#include "engine/component_registry.h"
#include "services/AppLovin_Init.h"
#include "services/CheckInternetConnection.h"
#include "services/EventBusManager.h"
#include "services/GDPRScript.h"
#include "services/Main.h"
#include "services/PlayfabManager.h"
#include "services/PopUpsManager.h"
#include "services/SchedulerManager.h"
#include "services/SingularManager.h"
#include "services/SurprisePopUpController.h"
#include "services/Tenjin_Manager.h"
#include "services/donotdestroyonload.h"

namespace decant {

// Each string is the key under which a screen file finds its component, independent of the C++
// type's name: renaming a class must leave its string alone, or existing screens no longer match.
// There is no run-once guard here, so every call repeats all the registrations.
void register_services_components() {
  // This name and the next are also registered by register_backend_components, so a change to
  // either has to be made in both functions.
  engine::register_component<PlayfabManager>("PlayfabManager");
  engine::register_component<donotdestroyonload>("donotdestroyonload");
  engine::register_component<EventBusManager>("EventBusManager");
  engine::register_component<SchedulerManager>("SchedulerManager");
  engine::register_component<PopUpsManager>("PopUpsManager");
  engine::register_component<SurprisePopUpController>("SurprisePopUpController");
  engine::register_component<CheckInternetConnection>("CheckInternetConnection");
  engine::register_component<Tenjin_Manager>("Tenjin_Manager");
  engine::register_component<SingularManager>("SingularManager");
  engine::register_component<Main>("Main");
  engine::register_component<GDPRScript>("GDPRScript");
  engine::register_component<AppLovin_Init>("AppLovin_Init");
}

}  // namespace decant
