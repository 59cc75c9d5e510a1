// Registration of the backend-side components for screen files.
#include "services/backend_components.h"

#include "engine/component_registry.h"
#include "services/PlayfabManager.h"
#include "services/donotdestroyonload.h"

namespace decant {

void register_backend_components() {
  static const bool registered = [] {
    engine::register_component<PlayfabManager>("PlayfabManager");
    engine::register_component<donotdestroyonload>("donotdestroyonload");
    return true;
  }();
  (void)registered;
}

}  // namespace decant
