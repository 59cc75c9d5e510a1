// Slides, sounds, backend coin moves and the hooks shared by the reward and shop panels.
#include "rewards/reward_panels.h"

#include "engine/button.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/sprite_renderer.h"
#include "engine/text.h"
#include "rewards/ADS_Rewarded.h"
#include "shared/SoundManager.h"
#include "shared/account.h"
#include "shared/advertising.h"
#include "shared/panel_motion.h"

namespace decant::rewards {

namespace {

// Carries the calls shared by the reward and shop panels to whichever sound, advertising,
// attribution or account component is live. Rewarded views and attribution events go first to an
// installed handler, then to the component, and end as a warning in the log when neither exists.
// Coin moves go straight to the current account, and the coin labels follow that account's signal.
// The handler sits in a function-local static, made on the first call, so it can be installed at
// any time.
RewardedRequest& rewarded_handler() {
  static RewardedRequest handler;
  return handler;
}

AttributionEvent& attribution_handler() {
  static AttributionEvent handler;
  return handler;
}

}  // namespace

engine::tween::Tween slide_x(engine::Object* panel, float to, engine::Ease ease, float overshoot,
                             float period) {
  // Without a panel the caller gets an empty tween, so a screen that lacks the panel needs no
  // check of its own.
  if (!panel) return {};
  return motion::slide_x(panel, to, ease, {overshoot, period});
}

void click_sound() {
  motion::click_sound();
}
void button_sound() {
  motion::button_sound();
}
void reward_sound() {
  if (SoundManager::instance) SoundManager::instance->PlayButtonReward();
}

void request_rewarded(RewardedPurpose purpose) {
  if (rewarded_handler()) {
    rewarded_handler()(purpose);
    return;
  }
  if (ADS_Rewarded::instance) {
    // The purpose is passed on by its number, so RewardedPurpose and AdTypes must keep equal
    // values for the same reward.
    ADS_Rewarded::instance->rewardadShow(static_cast<AdTypes>(purpose));
    return;
  }
  engine::log::warning("rewarded view " + std::to_string(static_cast<int>(purpose)) +
                       " asked for, but no advertising component is live");
}

void set_rewarded_handler(RewardedRequest handler) {
  // An empty handler makes the test in request_rewarded fail, which brings the component route
  // back.
  rewarded_handler() = std::move(handler);
}

void send_attribution_event(const std::string& name) {
  if (attribution_handler()) {
    attribution_handler()(name);
    return;
  }
  if (AttributionEvents::current) {
    AttributionEvents::current->CustomEvent(name);
    return;
  }
  engine::log::warning("attribution event " + name + " not sent: no attribution component is live");
}

void set_attribution_handler(AttributionEvent handler) {
  attribution_handler() = std::move(handler);
}

void add_coins(int amount, std::string reason) {
  if (!Account::current) {
    engine::log::error("cannot add " + std::to_string(amount) + " coins: no backend component");
    return;
  }
  Account::current->AddVirtualCurrency(amount, std::move(reason));
}

bool can_afford(int price) {
  // The exact price is enough: 100 spendable coins afford a price of 100. With no account nothing
  // is affordable, not even a price of 0.
  return Account::current && Account::current->spendable_coins() >= price;
}

void subtract_coins(int amount, std::string reason) {
  if (!Account::current) {
    engine::log::error("cannot take " + std::to_string(amount) + " coins: no backend component");
    return;
  }
  Account::current->SubtractVirtualCurrency(amount, std::move(reason));
}

void set_button_state(engine::Button* button, bool usable) {
  if (button) button->interactable = usable;
}

void set_sprite(engine::Object* object, const engine::Sprite& sprite) {
  if (!object) return;
  if (auto* image = object->get_component<engine::Image>())
    image->sprite = sprite;
  else if (auto* renderer = object->get_component<engine::SpriteRenderer>())
    renderer->sprite = sprite;
}

void set_text(engine::Text* label, const std::string& text) {
  if (!label) return;
  label->key.clear();  // a text set here is not the language's to change
  label->text = text;
}

void CurrencySubscription::subscribe(std::function<void(int32_t)> callback) {
  // The old connection goes before the account is looked up, so a failed subscribe leaves no
  // earlier callback running.
  reset();
  Account* account = Account::current;
  if (!account) {
    engine::log::warning("coin label: no backend component on this screen to follow");
    return;
  }
  connection_ = account->onCurrencyUpdated.connect(std::move(callback));
}

void CurrencySubscription::reset() {
  // The backend component may have gone first (a screen without it); its signal went too.
  connection_.disconnect();
}

}  // namespace decant::rewards

#include <charconv>

#include "engine/component.h"

namespace decant::rewards {

void register_index_operation(engine::Component& component, const std::string& name,
                              std::function<void(int)> op) {
  // The lambda keeps its own name and operation because it runs long after this call has returned.
  component.register_operation(name, [name, op = std::move(op)](const std::string& argument) {
    int value = 0;
    const auto [end, error] =
        std::from_chars(argument.data(), argument.data() + argument.size(), value);
    // The whole argument must be a number: "3" passes, while "3a", " 3" and an empty string are
    // refused. "-1" does pass, so the operation checks the range itself.
    if (error != std::errc{} || end != argument.data() + argument.size()) {
      engine::log::error(name + ": '" + argument + "' is not an item position");
      return;
    }
    op(value);
  });
}

}  // namespace decant::rewards
