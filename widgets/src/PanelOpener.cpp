/*
 * Offers SlideIn as a named operation that takes a panel's path, looks the panel up in the
 * runtime, activates it and hands it to the shared slide motion.
 */
#include "widgets/PanelOpener.h"

#include "engine/component_registry.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "flow/panel_motion.h"

namespace decant {

void PanelOpener::awake() {
  register_operation("SlideIn", [this](const std::string& path) { SlideIn(path); });
}

void PanelOpener::SlideIn(const std::string& panel_path) {
  engine::Object* panel = runtime().find(panel_path);
  if (!panel) {
    engine::log::error("PanelOpener: no panel at " + panel_path);
    return;
  }
  motion::click_sound();
  panel->set_active(true);
  motion::slide_in(panel);
}

void register_panel_opener_component() {
  // The name check lets this be called repeatedly without registering the type twice.
  if (!engine::ComponentRegistry::global().contains("PanelOpener"))
    engine::register_component<PanelOpener>("PanelOpener");
}

}  // namespace decant
