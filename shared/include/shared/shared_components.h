// Registers the shared layer's components under the names screen files use: the
// preference holder and the sound service.
#pragma once

namespace decant {

// Call before the first screen loads; a repeat is harmless.
void register_shared_components();

}  // namespace decant
