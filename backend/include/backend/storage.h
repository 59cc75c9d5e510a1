// The one storage interface the service core runs on. SQLite and PostgreSQL
// implement it with the same behaviour; each call is one transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/result.h"
#include "backend/types.h"

namespace backend {

struct PlayerRecord {
  int64_t id = 0;
  std::string custom_id;
  int64_t created_ms = 0;
  std::string country_code;  // empty when never known
  int64_t location_ms = 0;
};

struct TicketRecord {
  int64_t player_id = 0;
  int64_t expires_ms = 0;
};

struct CreatedPlayer {
  PlayerRecord player;
  bool created = false;  // false when another request created it first
};

class Storage {
 public:
  virtual ~Storage() = default;

  virtual Result<std::optional<PlayerRecord>> find_player(std::string_view custom_id) = 0;
  // Creates the account with its starting balances, or returns the one that a
  // concurrent request created a moment earlier.
  virtual Result<CreatedPlayer> create_player(std::string_view custom_id, int64_t now_ms,
                                              const Balances& starting) = 0;
  // Adds balances for currencies configured after the player was created.
  virtual Status ensure_balances(int64_t player_id, const Balances& starting) = 0;
  virtual Status set_location(int64_t player_id, std::string_view country_code, int64_t now_ms) = 0;

  // Tickets are stored by hash only; expired ones are never returned.
  virtual Status put_ticket(std::string_view hash, int64_t player_id, int64_t expires_ms,
                            int64_t now_ms) = 0;
  virtual Result<std::optional<TicketRecord>> find_ticket(std::string_view hash,
                                                          int64_t now_ms) = 0;

  virtual Result<Balances> balances(int64_t player_id) = 0;
  // Atomically adds delta (negative to subtract) and records it in the ledger.
  // Fails with insufficient_funds below 0, balance_overflow above INT32_MAX and
  // unknown_currency when the player holds no such currency; nothing changes then.
  virtual Result<int32_t> change_balance(int64_t player_id, std::string_view code, int64_t delta,
                                         int64_t now_ms) = 0;

  // Empty keys means every entry.
  virtual Result<StringMap> user_data(int64_t player_id, const std::vector<std::string>& keys) = 0;
  // Writes and removes in one transaction; fails with limit_exceeded (changing
  // nothing) when the player would end with more than max_keys entries.
  virtual Status update_user_data(int64_t player_id, const StringMap& set,
                                  const std::vector<std::string>& remove, size_t max_keys,
                                  int64_t now_ms) = 0;

  virtual Result<StringMap> title_data(const std::vector<std::string>& keys) = 0;
  virtual Status set_title_data(std::string_view key, std::string_view value, int64_t now_ms) = 0;
  // Loads the defaults into a database that never had them; true when it did.
  virtual Result<bool> seed_title_data(const StringMap& entries, int64_t now_ms) = 0;

  virtual Status add_event(int64_t player_id, const EventInput& event, int64_t now_ms) = 0;
  virtual Result<std::vector<EventRecord>> recent_events(size_t limit) = 0;
};

// "sqlite:PATH" (PATH may be ":memory:") or "postgresql://..." / "postgres://...".
// The schema is created when missing.
Result<std::unique_ptr<Storage>> open_storage(const std::string& url);

Result<std::unique_ptr<Storage>> open_sqlite_storage(const std::string& path);
Result<std::unique_ptr<Storage>> open_postgres_storage(const std::string& conninfo,
                                                       int connections = 8);

// The URL with any password replaced, for logs and messages.
std::string redact_storage_url(const std::string& url);

}  // namespace backend
