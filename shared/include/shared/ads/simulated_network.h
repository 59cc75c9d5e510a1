// Our own advertising network: every advertisement is a full-screen card the game
// draws over the current screen, so the whole mediation path runs without any
// outside service. Fill, latency, watch time, early close and revenue come from the
// settings and can be changed while the game runs (the headless driver's `ads`).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/ads/mediation.h"

namespace engine {
class Object;
class Runtime;
struct Settings;
}  // namespace engine

namespace decant::ads {

struct NetworkBehaviour {
  bool fill = true;
  double load_latency_s = 0;
  double watch_time_s = 0;
  bool early_close = false;  // the viewer closes a rewarded advertisement before its end
  double revenue_per_impression = 0;

  static NetworkBehaviour from_settings(const engine::Settings& settings);
};

class SimulatedAdNetwork final : public MediationClient {
 public:
  // What a watched rewarded advertisement reports as its reward.
  static constexpr const char* kRewardLabel = "Coins";
  static constexpr int kRewardAmount = 10;
  // Canvas orders: above every screen canvas, the full-screen card above the banner.
  static constexpr int kBannerSortingOrder = 900;
  static constexpr float kBannerHeight = 150;  // canvas units
  static constexpr int kOverlaySortingOrder = 1000;

  SimulatedAdNetwork();
  ~SimulatedAdNetwork() override;

  void set_sdk_key(const std::string& key) override;
  void set_user_id(const std::string& user_id) override;
  void initialize() override;
  bool is_initialized() const override { return initialized_; }

  void load_rewarded(const std::string& unit) override;
  bool is_rewarded_ready(const std::string& unit) const override;
  void show_rewarded(const std::string& unit) override;
  void load_interstitial(const std::string& unit) override;
  bool is_interstitial_ready(const std::string& unit) const override;
  void show_interstitial(const std::string& unit) override;

  void create_banner(const std::string& unit, BannerPosition position) override;
  void set_banner_background_color(const std::string& unit, engine::Color color) override;
  void show_banner(const std::string& unit) override;
  void hide_banner(const std::string& unit) override;

  // The settings' behaviour until an override is set; reset_behaviour drops it.
  NetworkBehaviour behaviour() const;
  void set_behaviour(const NetworkBehaviour& behaviour);
  void reset_behaviour();

  // Runs the work that is due at `now` (real seconds of the runtime). The network's
  // own object calls it every frame; work that falls due during a call waits for the
  // next, so even with no latency and no watch time each step takes a frame.
  void tick(double now);
  // When tick() next has work, in the same real seconds; infinity when none waits.
  // An advertisement on the screen wants every frame.
  double next_due() const;
  // The player's close control: a rewarded advertisement closed before its end
  // pays nothing.
  void close_current();
  // The player taps the advertisement itself.
  void click_current();

  bool showing() const { return show_.has_value(); }
  const std::string& user_id() const { return user_id_; }
  bool has_sdk_key() const { return !sdk_key_.empty(); }
  // Forgets every load, the advertisement on screen and the banners.
  void reset();

 private:
  enum class Kind { rewarded, interstitial };
  enum class Phase { idle, loading, ready };
  struct Unit {
    Kind kind = Kind::rewarded;
    Phase phase = Phase::idle;
  };
  struct Show {
    std::string unit;
    Kind kind;
    double shown_at = 0;
    double watch_time = 0;
    bool early_close = false;
    bool displayed = false;
    bool rewarded = false;
    bool closing = false;
    std::weak_ptr<engine::Object> overlay;
  };
  struct Banner {
    BannerPosition position = BannerPosition::bottom_center;
    engine::Color color{0, 0, 0, 1};
    bool visible = false;
    std::weak_ptr<engine::Object> object;
  };
  struct Pending {
    double due;
    std::uint64_t sequence;
    std::function<void()> action;
  };

  InterstitialEvents& events_of(Kind kind);
  AdInfo info_for(const std::string& unit, Kind kind) const;
  void load(const std::string& unit, Kind kind);
  bool ready(const std::string& unit, Kind kind) const;
  void show(const std::string& unit, Kind kind);
  void finish_show(bool pay_reward);
  void later(double delay, std::function<void()> action);
  double now() const;
  void ensure_ticker();
  void update_overlay();
  engine::Object* build_overlay(Kind kind);
  void build_banner(const std::string& unit, Banner& banner);
  void reserve_banner_space();
  static float banner_height_px(const engine::Runtime& rt);
  void destroy_object(const std::weak_ptr<engine::Object>& object);

  std::string sdk_key_;  // never logged
  std::string user_id_;
  bool initialized_ = false;
  std::optional<NetworkBehaviour> override_;
  std::map<std::string, Unit> units_;
  std::map<std::string, Banner> banners_;
  std::optional<Show> show_;
  std::vector<Pending> pending_;
  std::uint64_t next_sequence_ = 0;
  double last_tick_ = 0;
  engine::Runtime* runtime_ = nullptr;  // the runtime the ticker object lives in
  std::weak_ptr<engine::Object> ticker_;
};

// The network the game uses when no other client is installed.
SimulatedAdNetwork& simulated_network();

// "fill" (advertisements load and are watched to the end), "nofill" (every load
// fails) or "early-close" (advertisements load and the viewer closes them before
// the reward). False, and nothing changed, for any other word.
bool set_network_behaviour(std::string_view word);

}  // namespace decant::ads
