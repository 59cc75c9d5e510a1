// The coin-milestone signal: lives for the run, so a milestone listener connected
// with its component as owner hears every refresh while that component lives.
#include "services/coin_milestones.h"

namespace decant {

engine::Signal<int32_t>& coin_milestones() {
  static engine::Signal<int32_t> signal;
  return signal;
}

void report_coin_milestones(int32_t coins) {
  coin_milestones().emit(coins);
}

}  // namespace decant
