// The service core: accounts by custom identifier, session tickets, currencies
// under the title's economy policy with a ledger of every change, user data,
// title data, server time and attribution events, on any Storage.
// Thread-safe: the HTTP server calls it from many threads at once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "backend/config.h"
#include "backend/country.h"
#include "backend/economy_policy.h"
#include "backend/player_api.h"
#include "backend/rate_limiter.h"
#include "backend/shop_prices.h"
#include "backend/storage.h"

namespace backend {

using Clock = std::function<int64_t()>;  // UTC milliseconds since the epoch
int64_t system_clock_ms();

// What `decant-backend check` reports.
struct CheckReport {
  LedgerAudit ledger;
  // "customId: entry N: code: message" for every client change the policy
  // would refuse; filled only when asked for.
  std::vector<std::string> policy_breaches;
};

class Service : public PlayerApi {
 public:
  Service(std::unique_ptr<Storage> storage, ServiceConfig config = {},
          std::unique_ptr<CountryResolver> country = nullptr, Clock clock = system_clock_ms);
  ~Service() override;

  using PlayerApi::add_currency;
  using PlayerApi::subtract_currency;

  Result<Login> login(std::string_view custom_id, bool create) override;
  Result<Login> login(std::string_view custom_id, bool create, const ClientOrigin& origin);
  Status logout(std::string_view ticket) override;

  Result<Balances> inventory(std::string_view ticket) override;
  Result<CurrencyReceipt> add_currency(std::string_view ticket,
                                       const CurrencyRequest& request) override;
  Result<CurrencyReceipt> subtract_currency(std::string_view ticket,
                                            const CurrencyRequest& request) override;
  // `origin` is kept in the ledger and its address is rate-limited.
  Result<CurrencyReceipt> change_currency(std::string_view ticket, const CurrencyRequest& request,
                                          bool add, const ClientOrigin& origin);
  Result<StringMap> user_data(std::string_view ticket,
                              const std::vector<std::string>& keys) override;
  Status update_user_data(std::string_view ticket, const StringMap& set,
                          const std::vector<std::string>& remove) override;
  // `origin`'s address is rate-limited beside the player.
  Status update_user_data(std::string_view ticket, const StringMap& set,
                          const std::vector<std::string>& remove, const ClientOrigin& origin);
  Result<StringMap> title_data(std::string_view ticket,
                               const std::vector<std::string>& keys) override;
  Result<int64_t> server_time(std::string_view ticket) override;
  Status record_event(std::string_view ticket, const EventInput& event) override;
  Status record_event(std::string_view ticket, const EventInput& event, const ClientOrigin& origin);

  // Whether this ticket was seen valid a moment ago: such a caller passes the
  // failed-login limit of an address it shares with someone guessing tickets.
  bool recently_valid(std::string_view ticket);

  Result<PurchaseReceipt> purchase(std::string_view ticket,
                                   const PurchaseRequest& request) override;
  Result<PurchaseReceipt> purchase(std::string_view ticket, const PurchaseRequest& request,
                                   const ClientOrigin& origin);
  Result<std::vector<OwnedItem>> items(std::string_view ticket) override;
  Result<ProgressRecord> progress(std::string_view ticket) override;
  Result<ProgressRecord> save_progress(std::string_view ticket, std::string_view record) override;
  Result<ProgressRecord> save_progress(std::string_view ticket, std::string_view record,
                                       const ClientOrigin& origin);

  Result<std::string> make_code(std::string_view ticket, std::string_view kind) override;
  Result<std::string> make_code(std::string_view ticket, std::string_view kind,
                                const ClientOrigin& origin);
  Result<LinkPreview> preview_link(std::string_view ticket, std::string_view custom_id,
                                   std::string_view code) override;
  Result<LinkPreview> preview_link(std::string_view ticket, std::string_view custom_id,
                                   std::string_view code, const ClientOrigin& origin);
  Result<Login> redeem_link(std::string_view ticket, std::string_view custom_id,
                            std::string_view code) override;
  Result<Login> redeem_link(std::string_view ticket, std::string_view custom_id,
                            std::string_view code, const ClientOrigin& origin);
  Result<std::vector<AccountLink>> links(std::string_view ticket) override;
  Status unlink(std::string_view ticket, std::string_view custom_id) override;
  Status unlink(std::string_view ticket, std::string_view custom_id, const ClientOrigin& origin);

  // Whether the database takes writes now (checked at most once a second).
  Status ready();

  // Operator commands: no ticket, run from the server's command line.
  // Known entries ("Tiers", "TierBlockers", "TierAchievements", "EconomyPolicy")
  // must have their shape.
  Status set_title_data(std::string_view key, std::string_view value);
  Result<StringMap> title_data_all(const std::vector<std::string>& keys);
  Result<bool> seed_title_data(const StringMap& entries);
  Result<PlayerView> player(std::string_view custom_id);
  // Operators are bound by neither the policy nor the per-call limit; the
  // balance rules still hold.
  Result<int32_t> grant(std::string_view custom_id, std::string_view code, int64_t amount,
                        std::string_view reason = "operator grant");
  // Sets one member of a JSON record in the player's user data (creating the
  // record when absent), e.g. playerDetails.specialPass = true.
  Status set_member(std::string_view custom_id, const std::string& key, const std::string& member,
                    std::string_view json_value);
  // The devices of the account `custom_id` logs in to, and what happened to them.
  Result<std::vector<AccountLink>> player_links(std::string_view custom_id);
  Result<std::vector<AccountEvent>> player_account_events(std::string_view custom_id);
  // Unlinks the device from its account, never the account's last one.
  Status operator_unlink(std::string_view custom_id);
  // The player's latest `limit` ledger entries, oldest first.
  Result<std::vector<LedgerEntry>> history(std::string_view custom_id, size_t limit);
  // Every balance against its ledger; with `policy`, every client change too.
  Result<CheckReport> check(bool policy);
  Result<std::vector<EventRecord>> recent_events(size_t limit);

  // The policy in force: title data "EconomyPolicy" (re-read every few
  // seconds, so an operator's change reaches a running server), else the shipped one.
  Result<std::shared_ptr<const EconomyPolicy>> policy();

  const ServiceConfig& config() const { return config_; }
  StorageStats storage_stats() const { return storage_->stats(); }

 private:
  Result<int64_t> authenticate(std::string_view ticket);
  Status check_amount(std::string_view code, int64_t amount, bool limited) const;
  Status check_keys(const std::vector<std::string>& keys, size_t key_bytes) const;
  Status check_key(std::string_view key, size_t key_bytes) const;
  Status limit(const std::string& key, const Rate& rate, double cost = 1);
  // A write's limits by player and by address, in calls and in bytes.
  Status limit_write(const char* kind, int64_t player_id, const ClientOrigin& origin, size_t bytes,
                     const Rate& per_player, const Rate& bytes_per_player, const Rate& per_address,
                     const Rate& bytes_per_address);
  // Currency changes and purchases: calls by player and by address.
  Status limit_currency(int64_t player_id, const ClientOrigin& origin);
  // Link and recovery codes made, previewed and redeemed, and unlinks.
  Status limit_link_call(int64_t player_id, const ClientOrigin& origin);
  Result<PlayerRecord> find(std::string_view custom_id);
  Result<int64_t> player_of_device(std::string_view ticket, std::string_view custom_id);
  Result<CodeRecord> usable_code(std::string_view code, std::string_view custom_id);
  // A code typed in: a link call, and an attempt at guessing one.
  Status limit_code_attempt(int64_t player_id, const ClientOrigin& origin);
  Result<std::shared_ptr<const ShopPrices>> shop_prices();
  void forget_tickets(const std::vector<std::string>& hashes);

  std::unique_ptr<Storage> storage_;
  ServiceConfig config_;
  std::unique_ptr<CountryResolver> country_;
  Clock clock_;
  RateLimiter limiter_;

  // A ticket seen valid is trusted for a few seconds without a storage read;
  // revocations here take effect at once, those of another server process
  // within that time.
  struct KnownTicket {
    int64_t player_id;
    int64_t expires_ms;
    int64_t trusted_until_ms;
  };
  std::mutex tickets_mutex_;
  std::unordered_map<std::string, KnownTicket> known_tickets_;

  std::mutex policy_mutex_;
  std::shared_ptr<const EconomyPolicy> policy_;
  int64_t policy_read_ms_ = 0;

  std::mutex prices_mutex_;
  std::shared_ptr<const ShopPrices> prices_;
  int64_t prices_read_ms_ = 0;

  std::mutex ready_mutex_;
  Status last_ready_ = Done{};
  int64_t ready_checked_ms_ = 0;
};

// Validates an entry an operator loads, by its key's known shape.
Status validate_title_entry(std::string_view key, std::string_view value);

// How long a one-time link code stays usable.
inline constexpr int64_t link_code_lifetime_ms = 15 * 60 * 1000;

// True for a key clients may send: 1 to 64 of A-Z a-z 0-9 - _.
bool is_idempotency_key(std::string_view text);

}  // namespace backend
