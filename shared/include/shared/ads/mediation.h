// The advertising-mediation client the game talks to: start-up, rewarded,
// interstitial and banner units, and the events each kind reports. Events never
// fire inside the call that caused them; they arrive on a later frame, on the
// main thread, as a real mediation library's callbacks would.
#pragma once

#include <string>

#include "engine/math.h"
#include "engine/signal.h"

namespace decant::ads {

// What the network says about the advertisement an event concerns.
struct AdInfo {
  std::string ad_unit_id;
  std::string ad_format;  // "REWARDED", "INTER", "BANNER"
  std::string network_name;
  std::string placement;
  double revenue = 0;  // of this impression, in US dollars
};

struct ErrorInfo {
  int code = 0;
  std::string message;
};

struct Reward {
  std::string label;
  int amount = 0;
};

enum class BannerPosition { top_center, bottom_center };

// One kind of event, with the engine's signal rules: a subscriber removed while
// the event is being delivered is not called, one added waits for the next delivery,
// and one connected with its component as owner goes with it.
template <class... Args>
using AdEvent = engine::Signal<Args...>;

using UnitEvent = AdEvent<const std::string&, const AdInfo&>;
using UnitErrorEvent = AdEvent<const std::string&, const ErrorInfo&>;
using DisplayFailedEvent = AdEvent<const std::string&, const ErrorInfo&, const AdInfo&>;
using RewardEvent = AdEvent<const std::string&, const Reward&, const AdInfo&>;

struct InterstitialEvents {
  UnitEvent loaded;
  UnitErrorEvent load_failed;
  UnitEvent displayed;
  UnitEvent clicked;
  UnitEvent hidden;
  DisplayFailedEvent display_failed;
  UnitEvent revenue_paid;
};

struct RewardedEvents : InterstitialEvents {
  RewardEvent received_reward;
};

class MediationClient {
 public:
  virtual ~MediationClient() = default;

  AdEvent<> initialized;
  RewardedEvents rewarded;
  InterstitialEvents interstitial;

  // Start-up. Initialising again is allowed and reports `initialized` again.
  virtual void set_sdk_key(const std::string& key) = 0;
  virtual void set_user_id(const std::string& user_id) = 0;
  virtual void initialize() = 0;
  virtual bool is_initialized() const = 0;

  // Loading a unit that is loading already does nothing; loading one that is
  // ready reports `loaded` again.
  virtual void load_rewarded(const std::string& unit) = 0;
  virtual bool is_rewarded_ready(const std::string& unit) const = 0;
  // Not ready, or another advertisement on screen: `display_failed`.
  virtual void show_rewarded(const std::string& unit) = 0;

  virtual void load_interstitial(const std::string& unit) = 0;
  virtual bool is_interstitial_ready(const std::string& unit) const = 0;
  virtual void show_interstitial(const std::string& unit) = 0;

  virtual void create_banner(const std::string& unit, BannerPosition position) = 0;
  virtual void set_banner_background_color(const std::string& unit, engine::Color color) = 0;
  virtual void show_banner(const std::string& unit) = 0;
  virtual void hide_banner(const std::string& unit) = 0;
};

// The client the game uses: the one installed, else our own simulated network.
MediationClient& mediation();
// Installs a client (tests, another network); nullptr goes back to the default.
// A client must outlive the components that subscribed to it.
void set_mediation(MediationClient* client);

class ScopedMediation {
 public:
  explicit ScopedMediation(MediationClient& client);
  ~ScopedMediation();
  ScopedMediation(const ScopedMediation&) = delete;
  ScopedMediation& operator=(const ScopedMediation&) = delete;

 private:
  MediationClient* previous_;
};

}  // namespace decant::ads
