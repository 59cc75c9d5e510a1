// The shared layer's component types, by the names screen files use.
#include "shared/shared_components.h"

#include "engine/component_registry.h"
#include "shared/SoundManager.h"
#include "shared/prefmanager.h"

namespace decant {

void register_shared_components() {
  engine::register_component<prefmanager>("prefmanager");
  engine::register_component<SoundManager>("SoundManager");
}

}  // namespace decant
