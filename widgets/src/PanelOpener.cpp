/*
 * Looks a panel up by its path when the SlideIn operation runs; if none is found it logs an error
 * and returns before the click sound or any movement.
 */
#include "widgets/PanelOpener.h"

#include "engine/log.h"
#include "engine/runtime.h"
#include "shared/panel_motion.h"

namespace decant {

PanelOpener::PanelOpener() {
  register_operation("SlideIn", [this](const std::string& path) { SlideIn(path); });
}

void PanelOpener::awake() {}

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

}  // namespace decant
