// The hook every coin refresh calls with the balance, changed or not; the
// attribution side reports its coin milestones from here.
#pragma once

#include <cstdint>
#include <functional>

namespace decant {

void report_coin_milestones(int32_t coins);

// Lets tests (and, until it has its own component, the attribution side) see
// each balance handed to the hook. An empty function removes the watcher.
void watch_coin_milestones(std::function<void(int32_t)> watcher);

}  // namespace decant
