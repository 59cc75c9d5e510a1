// What the reward and shop panels share: their elastic slides, the coin-balance
// subscription every panel label keeps, the button sounds, and the ways out to
// rewarded advertisements and attribution events.
#pragma once

#include <functional>
#include <string>

#include "engine/signal.h"
#include "engine/tween.h"

namespace engine {
class Component;
class Object;
class Button;
class Image;
class Text;
struct Sprite;
}  // namespace engine

namespace decant {

class Account;

// The purposes of a rewarded view this folder asks for, numbered as the
// advertising component numbers them.
enum class RewardedPurpose { DailyClaim = 4, Spin = 5 };

namespace rewards {

// A slide of the panel's own local x over 1 s with the given elastic easing.
engine::tween::Tween slide_x(engine::Object* panel, float to, engine::Ease ease,
                             float overshoot = 0.15f, float period = 0.65f);

// Quiet when the screen has no sound manager.
void click_sound();
void button_sound();
void reward_sound();

// Asks for a rewarded view of ADS_Rewarded (a test may put a handler in its
// place); with no advertising component live the request is logged and nothing
// is shown, as when no advertisement is ready.
using RewardedRequest = std::function<void(RewardedPurpose)>;
void request_rewarded(RewardedPurpose purpose);
void set_rewarded_handler(RewardedRequest handler);

// Sends a named event through SingularManager (AttributionEvents; a test may put a handler in its
// place); with none live the event is logged and dropped.
using AttributionEvent = std::function<void(const std::string&)>;
void send_attribution_event(const std::string& name);
void set_attribution_handler(AttributionEvent handler);

// Adds coins through the backend; logged and dropped when no backend component is live.
// `reason` goes to the backend's ledger with the change ("daily_reward").
void add_coins(int amount, std::string reason);
void subtract_coins(int amount, std::string reason);
// Whether the player can pay `price` now, counting purchases whose payment has
// not reached the backend yet (the coin label lags them).
bool can_afford(int price);

// Button helpers: usable flag, picture and caption of a button object.
void set_button_state(engine::Button* button, bool usable);
void set_sprite(engine::Object* object, const engine::Sprite& sprite);
void set_text(engine::Text* label, const std::string& text);

// Keeps one callback on the account's onCurrencyUpdated and takes it off again.
class CurrencySubscription {
 public:
  CurrencySubscription() = default;
  ~CurrencySubscription() { reset(); }
  CurrencySubscription(const CurrencySubscription&) = delete;
  CurrencySubscription& operator=(const CurrencySubscription&) = delete;

  // Logged and skipped when the screen has no backend component.
  void subscribe(std::function<void(int32_t)> callback);
  void reset();

 private:
  engine::ScopedConnection connection_;
};

}  // namespace rewards
}  // namespace decant

namespace decant::rewards {
// Registers `name` taking a decimal argument (authored buttons pass positions as
// text); a bad argument is logged and ignored.
void register_index_operation(engine::Component& component, const std::string& name,
                              std::function<void(int)> op);
}  // namespace decant::rewards
