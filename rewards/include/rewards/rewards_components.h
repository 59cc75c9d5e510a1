// Registers the rewards' components under their screen-file names: advertisements
// and their reward routing, the spin wheel and its picker, daily rewards, shops,
// quests, achievements, the coin and profile panels.
#pragma once

namespace decant {

// Call before the first screen loads; a repeat is harmless.
void register_rewards_components();

}  // namespace decant
