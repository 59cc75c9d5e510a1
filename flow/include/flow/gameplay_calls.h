// The gameplay screen's calls into advertising and attribution, in one place, so the
// screen's controls name a purpose and never depend on how the networks are reached.
#pragma once

namespace decant::gameplay_calls {

// Purposes of a rewarded view that the gameplay screen asks for, with the values of
// the advertising layer's AdTypes.
enum class RewardPurpose { Tube = 2, Hint = 3, CollectFromLevel = 6, SkipLevel = 7 };

// Shows a rewarded advertisement for `purpose`; its reward comes back through the
// advertising layer's routing. Nothing happens when none is ready.
void show_rewarded(RewardPurpose purpose);
// Asks for an interstitial advertisement (shown once it has loaded, if at all).
void load_interstitial();
// Reports a completed-level milestone to the attribution services.
void level_milestone(int level);

}  // namespace decant::gameplay_calls
