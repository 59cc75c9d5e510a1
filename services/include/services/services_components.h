// Registers the services' components under the names screen files use: the backend
// component, the surviving-object marker, the event bus and scheduler, the pop-ups and
// connectivity watchdog, attribution, consent and the advertising start-up.
#pragma once

namespace decant {

// Call before the first screen loads; a repeat is harmless.
void register_services_components();

}  // namespace decant
