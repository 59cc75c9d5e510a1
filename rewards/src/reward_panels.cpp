// Slides, sounds, backend coin moves and the hooks shared by the reward and shop panels.
#include "rewards/reward_panels.h"

#include "engine/button.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/sprite_renderer.h"
#include "engine/text.h"
#include "flow/panel_motion.h"
#include "puzzle/SoundManager.h"
#include "rewards/ADS_Rewarded.h"
#include "services/PlayfabManager.h"
#include "services/SingularManager.h"

namespace decant::rewards {

namespace {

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
    ADS_Rewarded::instance->rewardadShow(static_cast<AdTypes>(purpose));
    return;
  }
  engine::log::warning("rewarded view " + std::to_string(static_cast<int>(purpose)) +
                       " asked for, but no advertising component is live");
}

void set_rewarded_handler(RewardedRequest handler) {
  rewarded_handler() = std::move(handler);
}

void send_attribution_event(const std::string& name) {
  if (attribution_handler()) {
    attribution_handler()(name);
    return;
  }
  if (SingularManager::Instance) {
    SingularManager::Instance->CustomEvent(name);
    return;
  }
  engine::log::warning("attribution event " + name + " not sent: no attribution component is live");
}

void set_attribution_handler(AttributionEvent handler) {
  attribution_handler() = std::move(handler);
}

void add_coins(int amount) {
  if (!PlayfabManager::instance) {
    engine::log::error("cannot add " + std::to_string(amount) + " coins: no backend component");
    return;
  }
  PlayfabManager::instance->AddVirtualCurrency(amount);
}

bool can_afford(int price) {
  return PlayfabManager::instance && PlayfabManager::instance->spendable_coins() >= price;
}

void subtract_coins(int amount) {
  if (!PlayfabManager::instance) {
    engine::log::error("cannot take " + std::to_string(amount) + " coins: no backend component");
    return;
  }
  PlayfabManager::instance->SubtractVirtualCurrency(amount);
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
  if (label) label->text = text;
}

void CurrencySubscription::subscribe(CurrencyCallbacks::Callback callback) {
  reset();
  manager_ = PlayfabManager::instance;
  if (!manager_) {
    engine::log::warning("coin label: no backend component on this screen to follow");
    return;
  }
  token_ = manager_->onCurrencyUpdated.add(std::move(callback));
}

void CurrencySubscription::reset() {
  // The backend component may have gone first (a screen without it); its list went too.
  if (manager_ && manager_ == PlayfabManager::instance) manager_->onCurrencyUpdated.remove(token_);
  manager_ = nullptr;
  token_ = 0;
}

}  // namespace decant::rewards

#include <charconv>

#include "engine/component.h"

namespace decant::rewards {

void register_index_operation(engine::Component& component, const std::string& name,
                              std::function<void(int)> op) {
  component.register_operation(name, [name, op = std::move(op)](const std::string& argument) {
    int value = 0;
    const auto [end, error] =
        std::from_chars(argument.data(), argument.data() + argument.size(), value);
    if (error != std::errc{} || end != argument.data() + argument.size()) {
      engine::log::error(name + ": '" + argument + "' is not an item position");
      return;
    }
    op(value);
  });
}

}  // namespace decant::rewards
