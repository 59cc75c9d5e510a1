// Registers the spin wheel, daily rewards, shops, quests and achievements
// components (and the picker wheel they use) under their screen-file names.
#pragma once

namespace decant {

// Safe to call more than once.
void register_rewards_components();

}  // namespace decant
