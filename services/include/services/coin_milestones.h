// Every coin refresh's balance, changed or not, after the coin labels heard it; the
// first attribution service (Tenjin_Manager) reports its coin milestones from here.
#pragma once

#include <cstdint>

#include "engine/signal.h"

namespace decant {

engine::Signal<int32_t>& coin_milestones();

// What the backend component calls after each coin refresh.
void report_coin_milestones(int32_t coins);

}  // namespace decant
