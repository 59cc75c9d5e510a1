// The coin label that follows the backend balance through onCurrencyUpdated.
#include "flow/CoinsDisplay.h"

#include <string>

#include "engine/text.h"
#include "shared/account.h"
#include "shared/prefmanager.h"

namespace decant {

void CoinsDisplay::fields(engine::Fields& f) {
  f("userCoinsText", userCoinsText);
}

void CoinsDisplay::awake() {
  UpdateUserCoinsUI(prefmanager::GetCurrentCoinsValue());
  // The backend component lives across screens; the listener goes with this label.
  if (Account* backend = Account::current)
    backend->onCurrencyUpdated.connect(*this, [this](int32_t coins) { UpdateUserCoinsUI(coins); });
}

void CoinsDisplay::UpdateUserCoinsUI(int coins) {
  if (userCoinsText) userCoinsText->text = std::to_string(coins);
}

}  // namespace decant
