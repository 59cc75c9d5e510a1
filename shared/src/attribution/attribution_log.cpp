// The attribution log and its delivery queue. The log is append-only JSON lines for
// operators to read; the queue is rewritten atomically on every change, so a crash
// leaves either the old queue or the new one and a record is never half-sent.
#include "shared/attribution/attribution_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "engine/log.h"
#include "engine/platform/atomic_file.h"
#include "engine/platform/platform.h"
#include "engine/platform/time_text.h"
#include "shared/backend_client_factory.h"

namespace decant::attribution {
namespace {

// Errors that no retry can cure: the record is dropped instead of blocking the queue.
bool permanent(const backend::Error& error) {
  return error.code == backend::errc::invalid_request ||
         error.code == backend::errc::invalid_argument || error.code == backend::errc::too_large;
}

}  // namespace

const char* app_store_name(AppStoreType type) {
  switch (type) {
    case AppStoreType::googleplay:
      return "googleplay";
    case AppStoreType::amazon:
      return "amazon";
    case AppStoreType::unspecified:
      break;
  }
  return "unspecified";
}

AttributionLog::AttributionLog(LogOptions options)
    : options_(std::move(options)), alive_(std::make_shared<int>(0)) {
  if (!options_.backend) options_.backend = [] { return game_backend(); };
  if (!options_.time_text)
    options_.time_text = [] { return engine::format_iso8601(engine::platform().clock.utc_now()); };
  load_queue();
}

AttributionLog::~AttributionLog() = default;

void AttributionLog::load_queue() {
  if (options_.data_dir.empty()) return;
  const auto path = options_.data_dir / kQueueFile;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  std::optional<std::string> text = engine::read_whole_file(path);
  nlohmann::json parsed = text ? nlohmann::json::parse(*text, nullptr, false)
                               : nlohmann::json(nlohmann::json::value_t::discarded);
  if (!parsed.is_array()) {
    // Keep the unreadable file for a person to look at rather than losing it silently.
    const auto aside = options_.data_dir / (std::string(kQueueFile) + ".unreadable");
    std::filesystem::rename(path, aside, ec);
    engine::log::warning("attribution: the delivery queue could not be read; kept it as " +
                         aside.filename().string());
    return;
  }
  for (const auto& item : parsed) {
    if (!item.is_object()) continue;
    backend::EventInput e;
    e.service = item.value("service", "");
    e.event = item.value("event", "");
    e.time = item.value("time", "");
    e.payload = item.value("payload", "{}");
    if (!e.service.empty() && !e.event.empty()) queue_.push_back(std::move(e));
  }
  if (!queue_.empty())
    engine::log::info("attribution: " + std::to_string(queue_.size()) +
                      " records wait for delivery from an earlier run");
}

void AttributionLog::save_queue() {
  if (options_.data_dir.empty()) return;
  nlohmann::json out = nlohmann::json::array();
  for (const auto& e : queue_)
    out.push_back(
        {{"service", e.service}, {"event", e.event}, {"time", e.time}, {"payload", e.payload}});
  const std::string error =
      engine::write_file_atomically(options_.data_dir / kQueueFile, out.dump());
  if (!error.empty() && !warned_write_) {
    warned_write_ = true;
    engine::log::warning("attribution: cannot save the delivery queue: " + error);
  }
}

void AttributionLog::record(const std::string& service, const std::string& event,
                            nlohmann::json fields) {
  const std::string time = options_.time_text();
  nlohmann::json line = {{"service", service}, {"event", event}, {"time", time}};
  for (auto& [key, value] : fields.items()) line[key] = value;

  if (!options_.data_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options_.data_dir, ec);
    const std::string text = line.dump() + "\n";
    std::FILE* f = std::fopen((options_.data_dir / kLogFile).string().c_str(), "ab");
    const bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f) std::fclose(f);
    if (!written && !warned_write_) {
      warned_write_ = true;
      engine::log::warning("attribution: cannot append to " + std::string(kLogFile));
    }
  }

  if (!options_.deliver) return;
  queue_.push_back({service, event, time, fields.dump()});
  while (queue_.size() > kMaxQueued) {
    // The front may be on its way; its reply pops it, so drop the one behind it.
    queue_.erase(in_flight_ ? queue_.begin() + 1 : queue_.begin());
    engine::log::warning("attribution: delivery queue full; dropped the oldest record");
  }
  save_queue();
}

void AttributionLog::pump(double now) {
  last_now_ = now;
  if (!options_.deliver || in_flight_ || queue_.empty() || now < retry_at_) return;
  backend::Client* client = options_.backend();
  // Not logged in yet is not a failure: the login is on its way.
  if (!client || !client->logged_in()) return;
  in_flight_ = true;
  std::weak_ptr<int> alive = alive_;
  client->send_event(queue_.front(), [this, alive](backend::Status result) {
    if (alive.expired()) return;
    on_reply(result);
  });
}

double AttributionLog::next_send_at() const {
  if (!options_.deliver || in_flight_ || queue_.empty())
    return std::numeric_limits<double>::infinity();
  const backend::Client* client = options_.backend();
  if (!client || !client->logged_in()) return std::numeric_limits<double>::infinity();
  return retry_at_;
}

void AttributionLog::on_reply(const backend::Status& result) {
  if (!in_flight_) return;
  in_flight_ = false;
  if (result.ok() || permanent(result.error())) {
    if (!result.ok())
      engine::log::warning("attribution: the backend refused a record (" + result.error().code +
                           "); dropped it");
    if (!queue_.empty()) queue_.pop_front();
    failures_ = 0;
    retry_at_ = 0;
    save_queue();
    return;
  }
  ++failures_;
  const double delay = std::min(kMaxRetryDelay, std::pow(2.0, std::min(failures_, 9)));
  retry_at_ = last_now_ + delay;
  engine::log::warning("attribution: delivery failed (" + result.error().code + "); retry in " +
                       std::to_string(static_cast<int>(delay)) + " s");
}

LoggedAttributionClient::LoggedAttributionClient(std::string service,
                                                 std::function<AttributionLog*()> log)
    : service_(std::move(service)), log_(std::move(log)) {}

void LoggedAttributionClient::connect() {
  if (AttributionLog* log = log_())
    log->record(service_, "connect", {{"app_store", app_store_name(store_)}});
}

void LoggedAttributionClient::send_event(const std::string& name) {
  if (AttributionLog* log = log_()) log->record(service_, name);
}

void LoggedAttributionClient::send_ad_revenue(const AdRevenueRecord& record) {
  if (AttributionLog* log = log_())
    log->record(service_, "ad_revenue",
                {{"platform", record.platform},
                 {"currency", record.currency},
                 {"revenue", record.revenue}});
}

}  // namespace decant::attribution
