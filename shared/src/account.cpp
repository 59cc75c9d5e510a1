// The current account and the two reads nearly every screen makes of it.
#include "shared/account.h"

namespace decant {

Account* Account::current = nullptr;

int32_t account_level() {
  return Account::current ? Account::current->reachedLevel() : 0;
}

PlayerCountryTier account_tier() {
  return Account::current ? Account::current->playerTier : PlayerCountryTier::None;
}

std::string account_server_time() {
  return Account::current ? Account::current->currentServerTime : std::string();
}

}  // namespace decant
