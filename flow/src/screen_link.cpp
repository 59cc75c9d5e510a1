/*
 * Gives an object a "Load" operation that opens the screen named by its argument, and registers
 * the component under "ScreenLink" once.
 */
#include "flow/screen_link.h"

#include "engine/component_registry.h"
#include "engine/runtime.h"

namespace decant {

void ScreenLink::awake() {
  register_operation("Load", [this](const std::string& screen) { runtime().load_screen(screen); });
}

void register_screen_link_component() {
  if (!engine::ComponentRegistry::global().contains("ScreenLink"))
    engine::register_component<ScreenLink>("ScreenLink");
}

}  // namespace decant
