// Registers the attribution components (Tenjin_Manager, SingularManager, Main)
// by name, for screens and templates.
#pragma once

namespace decant {

void register_attribution_components();

}  // namespace decant
