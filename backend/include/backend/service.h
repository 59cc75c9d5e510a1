// The service core: accounts by custom identifier, session tickets, currencies,
// user data, title data, server time and attribution events, on any Storage.
// Thread-safe: the HTTP server calls it from many threads at once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "backend/config.h"
#include "backend/country.h"
#include "backend/player_api.h"
#include "backend/storage.h"

namespace backend {

using Clock = std::function<int64_t()>;  // UTC milliseconds since the epoch
int64_t system_clock_ms();

class Service : public PlayerApi {
 public:
  Service(std::unique_ptr<Storage> storage, ServiceConfig config = {},
          std::unique_ptr<CountryResolver> country = nullptr, Clock clock = system_clock_ms);
  ~Service() override;

  Result<Login> login(std::string_view custom_id, bool create) override;
  Result<Login> login(std::string_view custom_id, bool create, const ClientOrigin& origin);

  Result<Balances> inventory(std::string_view ticket) override;
  Result<int32_t> add_currency(std::string_view ticket, std::string_view code,
                               int64_t amount) override;
  Result<int32_t> subtract_currency(std::string_view ticket, std::string_view code,
                                    int64_t amount) override;
  Result<StringMap> user_data(std::string_view ticket,
                              const std::vector<std::string>& keys) override;
  Status update_user_data(std::string_view ticket, const StringMap& set,
                          const std::vector<std::string>& remove) override;
  Result<StringMap> title_data(std::string_view ticket,
                               const std::vector<std::string>& keys) override;
  Result<int64_t> server_time(std::string_view ticket) override;
  Status record_event(std::string_view ticket, const EventInput& event) override;

  // Operator commands: no ticket, run from the server's command line.
  // Known entries ("Tiers", "TierBlockers", "TierAchievements") must have their shape.
  Status set_title_data(std::string_view key, std::string_view value);
  Result<StringMap> title_data_all(const std::vector<std::string>& keys);
  Result<bool> seed_title_data(const StringMap& entries);
  Result<PlayerView> player(std::string_view custom_id);
  // Operators are not bound by the per-call limit; the balance rules still hold.
  Result<int32_t> grant(std::string_view custom_id, std::string_view code, int64_t amount);
  Result<std::vector<EventRecord>> recent_events(size_t limit);

  const ServiceConfig& config() const { return config_; }

 private:
  Result<int64_t> authenticate(std::string_view ticket);
  Result<int32_t> change(std::string_view ticket, std::string_view code, int64_t amount, int sign);
  Status check_amount(std::string_view code, int64_t amount, bool limited) const;
  Status check_keys(const std::vector<std::string>& keys, size_t key_bytes) const;
  Status check_key(std::string_view key, size_t key_bytes) const;

  std::unique_ptr<Storage> storage_;
  ServiceConfig config_;
  std::unique_ptr<CountryResolver> country_;
  Clock clock_;

  // Tickets are never revoked before expiry, so a ticket seen valid stays
  // valid until then; remembering it saves a storage read per request.
  struct KnownTicket {
    int64_t player_id;
    int64_t expires_ms;
  };
  std::mutex tickets_mutex_;
  std::unordered_map<std::string, KnownTicket> known_tickets_;
};

// Validates an entry an operator loads, by its key's known shape.
Status validate_title_entry(std::string_view key, std::string_view value);

}  // namespace backend
