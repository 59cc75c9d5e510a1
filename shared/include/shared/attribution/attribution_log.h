// Our own attribution clients: every event and ad-revenue record is appended to
// the attribution log (one JSON object a line) in the player's data directory and,
// when the game talks to a backend server, queued for its events endpoint. The
// queue is a file, so nothing waiting is lost to a restart, and a failed delivery
// is retried with a growing delay.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "backend/client.h"
#include "shared/attribution/attribution_client.h"

namespace decant::attribution {

struct LogOptions {
  std::filesystem::path data_dir;  // empty: nothing is written to disk
  bool deliver = false;            // send to the backend's events endpoint
  // The backend to deliver through; by default the game's client.
  std::function<backend::Client*()> backend;
  // "Now" as record time text; by default the device's UTC clock.
  std::function<std::string()> time_text;
};

class AttributionLog {
 public:
  static constexpr const char* kLogFile = "attribution.log";
  static constexpr const char* kQueueFile = "attribution-queue.json";
  static constexpr std::size_t kMaxQueued = 5000;  // the oldest go first beyond this
  static constexpr double kMaxRetryDelay = 300;

  explicit AttributionLog(LogOptions options);
  ~AttributionLog();
  AttributionLog(const AttributionLog&) = delete;
  AttributionLog& operator=(const AttributionLog&) = delete;

  // Appends {"service", "event", "time", ...fields} and queues it for delivery.
  void record(const std::string& service, const std::string& event,
              nlohmann::json fields = nlohmann::json::object());

  // Sends the next waiting record when none is in flight and its retry time has
  // come; `now` is any steadily growing count of seconds.
  void pump(double now);
  // When pump() next has something to send, on the same count of seconds; infinity
  // while a reply or the backend's login is awaited (they arrive as posted replies)
  // or nothing waits.
  double next_send_at() const;

  std::size_t queued() const { return queue_.size(); }
  bool in_flight() const { return in_flight_; }
  int failures() const { return failures_; }
  double retry_at() const { return retry_at_; }
  const std::filesystem::path& data_dir() const { return options_.data_dir; }

 private:
  void load_queue();
  void save_queue();
  void on_reply(const backend::Status& result);

  LogOptions options_;
  std::deque<backend::EventInput> queue_;
  bool in_flight_ = false;
  int failures_ = 0;
  double retry_at_ = 0;
  double last_now_ = 0;
  bool warned_write_ = false;
  std::shared_ptr<int> alive_;
};

// One service's client on a shared log.
class LoggedAttributionClient final : public AttributionClient {
 public:
  LoggedAttributionClient(std::string service, std::function<AttributionLog*()> log);
  void set_app_store(AppStoreType store) override { store_ = store; }
  void connect() override;
  void send_event(const std::string& name) override;
  void send_ad_revenue(const AdRevenueRecord& record) override;
  AppStoreType app_store() const { return store_; }

 private:
  std::string service_;
  std::function<AttributionLog*()> log_;
  AppStoreType store_ = AppStoreType::unspecified;
};

// The game's log, made from the settings and the data directory at first use;
// nullptr when attribution is switched off in the settings.
AttributionLog* game_log();

}  // namespace decant::attribution
