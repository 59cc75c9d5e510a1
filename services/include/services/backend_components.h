// Registers the backend-side components under the names screen files use.
#pragma once

namespace decant {

// "PlayfabManager" and "donotdestroyonload". Safe to call more than once;
// call before the first screen loads.
void register_backend_components();

}  // namespace decant
