// The coin-milestone hook. The attribution component reports its milestones
// from here; until then only a watcher, if any, sees the balances.
#include "services/coin_milestones.h"

#include <utility>

namespace decant {

namespace {
std::function<void(int32_t)>& watcher() {
  static std::function<void(int32_t)> w;
  return w;
}
}  // namespace

void report_coin_milestones(int32_t coins) {
  if (watcher()) watcher()(coins);
}

void watch_coin_milestones(std::function<void(int32_t)> w) {
  watcher() = std::move(w);
}

}  // namespace decant
