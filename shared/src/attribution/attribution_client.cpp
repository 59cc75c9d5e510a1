// The game's two attribution clients on one attribution log, the object that pumps
// its delivery queue every frame, and the small notifications around them (deep
// links, the app going to the background).
#include "shared/attribution/attribution_client.h"

#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "shared/attribution/attribution_log.h"

namespace decant::attribution {
namespace {

struct State {
  std::filesystem::path data_dir;
  std::unique_ptr<AttributionLog> log;
  bool log_made = false;
  AttributionClient* first_override = nullptr;
  AttributionClient* second_override = nullptr;
  LinkHandler link_handler;
  std::vector<std::pair<int, std::function<void(bool)>>> pause_listeners;
  int next_pause_token = 1;
  engine::Runtime* ticker_runtime = nullptr;
  std::weak_ptr<engine::Object> ticker;
};

State& state() {
  static State s;
  return s;
}

// Pumps the delivery queue once a frame; kept across screen loads.
class AttributionDelivery : public engine::Component {
 public:
  void update() override {
    AttributionLog* log = state().log.get();
    if (!log) return;
    const double now = time().unscaled_time;
    log->pump(now);
    if (const double at = log->next_send_at(); at < std::numeric_limits<double>::infinity())
      runtime().request_frame_in(at - now);
  }
};

void ensure_ticker() {
  State& s = state();
  engine::Runtime* rt = engine::Runtime::current();
  if (!rt || (rt == s.ticker_runtime && !s.ticker.expired())) return;
  engine::Object* o = rt->create_object("AttributionDelivery");
  o->keep_across_loads();
  o->add_component<AttributionDelivery>();
  s.ticker = o->handle();
  s.ticker_runtime = rt;
}

AttributionLog* current_log() {
  AttributionLog* log = game_log();
  if (log) ensure_ticker();
  return log;
}

LoggedAttributionClient& own_first() {
  static LoggedAttributionClient c("tenjin", current_log);
  return c;
}

LoggedAttributionClient& own_second() {
  static LoggedAttributionClient c("singular", current_log);
  return c;
}

}  // namespace

AttributionLog* game_log() {
  State& s = state();
  if (!s.log_made) {
    s.log_made = true;
    const engine::Settings& settings = engine::platform().settings;
    if (settings.attribution_provider != "off") {
      LogOptions options;
      options.data_dir = s.data_dir;
      options.deliver = !settings.backend_url.empty();
      s.log = std::make_unique<AttributionLog>(std::move(options));
    }
  }
  return s.log.get();
}

void set_data_dir(const std::filesystem::path& dir) {
  State& s = state();
  s.data_dir = dir;
  s.log.reset();
  s.log_made = false;
}

AttributionClient& first_service(const std::string& api_key) {
  if (AttributionClient* c = state().first_override) return *c;
  // The key picks the account at the service; our log keeps no account apart and
  // must never hold the key, so every key shares one client.
  (void)api_key;
  return own_first();
}

AttributionClient& second_service() {
  if (AttributionClient* c = state().second_override) return *c;
  return own_second();
}

void install_clients(AttributionClient* first, AttributionClient* second) {
  state().first_override = first;
  state().second_override = second;
}

ScopedClients::ScopedClients(AttributionClient& first, AttributionClient& second) {
  install_clients(&first, &second);
}

ScopedClients::~ScopedClients() {
  install_clients(nullptr, nullptr);
}

void set_link_handler(LinkHandler handler) {
  state().link_handler = std::move(handler);
}

void resolve_link(const std::string& parameters_json) {
  if (state().link_handler) state().link_handler(parameters_json);
}

void notify_app_paused(bool paused) {
  const auto listeners = state().pause_listeners;
  for (const auto& [token, listener] : listeners) listener(paused);
}

int add_pause_listener(std::function<void(bool)> listener) {
  State& s = state();
  s.pause_listeners.emplace_back(s.next_pause_token, std::move(listener));
  return s.next_pause_token++;
}

void remove_pause_listener(int token) {
  auto& list = state().pause_listeners;
  std::erase_if(list, [token](const auto& entry) { return entry.first == token; });
}

}  // namespace decant::attribution
