// The two install-attribution services as the game sees them: named events,
// ad-revenue records, the store type and a connection. Every call is
// fire-and-forget; delivery and retries are the client's business.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace decant::attribution {

struct AdRevenueRecord {
  std::string platform;  // the mediation platform, e.g. "AppLovin"
  std::string currency;  // "USD"
  double revenue = 0;
};

enum class AppStoreType { unspecified, googleplay, amazon };
const char* app_store_name(AppStoreType type);

class AttributionClient {
 public:
  virtual ~AttributionClient() = default;
  virtual void set_app_store(AppStoreType store) = 0;
  virtual void connect() = 0;
  virtual void send_event(const std::string& name) = 0;
  virtual void send_ad_revenue(const AdRevenueRecord& record) = 0;
};

// The first service's client for an API key (the key itself is never logged or
// recorded), and the second service's client.
AttributionClient& first_service(const std::string& api_key);
AttributionClient& second_service();

// The player's data directory, where the attribution log and the delivery queue
// live; the host sets it once at start-up. Until then records stay in memory.
void set_data_dir(const std::filesystem::path& dir);

// Installs other clients (tests); nullptr goes back to our own. The first service's
// replacement serves every API key.
void install_clients(AttributionClient* first, AttributionClient* second);

class ScopedClients {
 public:
  ScopedClients(AttributionClient& first, AttributionClient& second);
  ~ScopedClients();
  ScopedClients(const ScopedClients&) = delete;
  ScopedClients& operator=(const ScopedClients&) = delete;
};

// The second service's deep-link handler: it gets each resolved link's parameters.
using LinkHandler = std::function<void(const std::string& parameters_json)>;
void set_link_handler(LinkHandler handler);
// Hands a resolved link to the registered handler (the link resolver, tests).
void resolve_link(const std::string& parameters_json);

// Front ends report the app going to and coming back from the background.
void notify_app_paused(bool paused);
// Listeners of that report; returns a token for remove_pause_listener.
int add_pause_listener(std::function<void(bool paused)> listener);
void remove_pause_listener(int token);

}  // namespace decant::attribution
