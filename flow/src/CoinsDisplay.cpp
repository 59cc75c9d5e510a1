// The coin label that follows the backend balance through onCurrencyUpdated.
#include "flow/CoinsDisplay.h"

#include <string>

#include "engine/text.h"
#include "flow/prefmanager.h"
#include "services/PlayfabManager.h"

namespace decant {

void CoinsDisplay::fields(engine::Fields& f) {
  f("userCoinsText", userCoinsText);
}

void CoinsDisplay::awake() {
  UpdateUserCoinsUI(prefmanager::GetCurrentCoinsValue());
  if (PlayfabManager* backend = PlayfabManager::instance) {
    subscribed_to_ = backend;
    token_ = backend->onCurrencyUpdated.add([this](int32_t coins) { UpdateUserCoinsUI(coins); });
  }
}

void CoinsDisplay::on_destroy() {
  // The backend component lives across screens and may have gone first at shutdown.
  if (subscribed_to_ && PlayfabManager::instance == subscribed_to_)
    subscribed_to_->onCurrencyUpdated.remove(token_);
  subscribed_to_ = nullptr;
}

void CoinsDisplay::UpdateUserCoinsUI(int coins) {
  if (userCoinsText) userCoinsText->text = std::to_string(coins);
}

}  // namespace decant
