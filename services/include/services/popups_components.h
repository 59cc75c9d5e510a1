// Registers the surprise pop-up and connectivity watchdog components under the
// names screen files use.
#pragma once

namespace decant {

// "PopUpsManager", "SurprisePopUpController" and "CheckInternetConnection".
// Safe to call more than once; call before the first screen loads.
void register_popups_components();

}  // namespace decant
