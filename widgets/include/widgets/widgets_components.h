// Registers the widgets' components under the names screen files use: entry
// movements, fades, tab bars, secondary panels and the panel opener.
#pragma once

namespace decant {

// Call before the first screen loads; a repeat is harmless.
void register_widgets_components();

}  // namespace decant
