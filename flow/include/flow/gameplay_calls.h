// The gameplay screen's calls into advertising and attribution, in one place, so the
// screen's controls name a purpose and never depend on how the networks are reached.
#pragma once

#include "shared/AdTypes.h"

namespace decant::gameplay_calls {

// Shows a rewarded advertisement for `purpose`; its reward comes back through the
// advertising layer's routing. Nothing happens when none is ready.
void show_rewarded(AdTypes purpose);
// Asks for an interstitial advertisement (shown once it has loaded, if at all).
void load_interstitial();
// Reports a completed-level milestone to the attribution services.
void level_milestone(int level);

}  // namespace decant::gameplay_calls
