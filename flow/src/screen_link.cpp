/*
 * Makes screen loading callable by operation name, registered once the component awakes.
 */
#include "flow/screen_link.h"

#include "engine/runtime.h"

namespace decant {

void ScreenLink::awake() {
  register_operation("Load", [this](const std::string& screen) { runtime().load_screen(screen); });
}

}  // namespace decant
