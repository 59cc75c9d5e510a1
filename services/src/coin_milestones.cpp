// The coin-milestone hook: the first attribution service reports its coin
// milestones from here, and a watcher, if any, sees the balances too.
#include "services/coin_milestones.h"

#include <utility>

#include "services/Tenjin_Manager.h"

namespace decant {

namespace {
std::function<void(int32_t)>& watcher() {
  static std::function<void(int32_t)> w;
  return w;
}
}  // namespace

void report_coin_milestones(int32_t coins) {
  if (Tenjin_Manager::instance) Tenjin_Manager::instance->TenjinCoinsEvents(coins);
  if (watcher()) watcher()(coins);
}

void watch_coin_milestones(std::function<void(int32_t)> w) {
  watcher() = std::move(w);
}

}  // namespace decant
