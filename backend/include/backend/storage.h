// The one storage interface the service core runs on. SQLite and PostgreSQL
// implement it with the same behaviour; each call is one transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/economy_policy.h"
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

// One balance change and everything the ledger keeps about it.
struct BalanceChange {
  int64_t player_id = 0;
  std::string code;
  int64_t delta = 0;  // negative to subtract
  int64_t now_ms = 0;
  std::string reason;
  // A client's idempotency key, or an identifier the server made. A change whose
  // key the player's ledger already holds is not applied again.
  std::string request_id;
  std::string source = source::client;
  std::string origin;
  // Rolling-window limits on this player's client gains of the currency,
  // checked in the change's own transaction; null: none.
  const CurrencyPolicy* gain_limits = nullptr;
};

struct ChangeReceipt {
  int32_t balance = 0;    // the balance right after the change
  bool replayed = false;  // the key was applied before; nothing changed now
};

// A purchase of a shop item, paid and recorded in one transaction.
struct ItemPurchase {
  int64_t player_id = 0;
  std::string kind;
  int32_t index = 0;
  std::string code;   // the currency it is paid in
  int64_t price = 0;  // from the title's prices; 0 for a free item (no ledger entry)
  int64_t now_ms = 0;
  std::string request_id;  // the client's idempotency key
  std::string origin;
};

// A live link or recovery code, found by its hash.
struct CodeRecord {
  int64_t player_id = 0;
  std::string kind;        // code_kind
  int64_t expires_ms = 0;  // 0: never
  std::string used_by;     // the device that redeemed a one-time code; empty while unused
};

// Reads stored values inside a transaction and says what to write instead;
// an error rolls the write back.
using UserDataMerge = std::function<Result<StringMap>(const StringMap& current)>;

// Sees the stored values of the keys an update touches, inside its transaction;
// a refusal rolls the update back.
using UserDataGuard = std::function<Status(const StringMap& current)>;

// How much user data one player may keep: entries, and bytes of their keys and
// values together (0: no byte budget).
struct UserDataBudget {
  size_t keys = 0;
  int64_t bytes = 0;
};

// What an event costs against its player's daily budget.
inline int64_t event_bytes(const EventInput& event) {
  return int64_t(event.service.size() + event.event.size() + event.time.size() +
                 event.payload.size());
}

struct CreatedPlayer {
  PlayerRecord player;
  bool created = false;  // false when another request created it first
};

// What a storage has been through since it opened, for the operator's metrics.
struct StorageStats {
  uint64_t errors = 0;        // calls that failed on the database's side
  uint64_t retries = 0;       // transactions run again after a serialization failure or deadlock
  uint64_t transactions = 0;  // commits
  uint64_t batched = 0;       // calls those commits carried
  int64_t queue_depth = 0;    // calls waiting for the writer or a connection now
  // SQLite's files, in bytes; -1 on a database that keeps no file of ours.
  int64_t journal_bytes = -1;   // the write-ahead log
  int64_t database_bytes = -1;  // the database file
};

class Storage {
 public:
  virtual ~Storage() = default;

  virtual StorageStats stats() const { return {}; }

  // The account the device logs in to (through its link).
  virtual Result<std::optional<PlayerRecord>> find_player(std::string_view custom_id) = 0;
  // Creates the account with its starting balances (each one a ledger entry) and
  // the device's link, or returns the one that a concurrent request created a
  // moment earlier; a device unlinked from another account goes back to the
  // account it made first.
  virtual Result<CreatedPlayer> create_player(std::string_view custom_id, int64_t now_ms,
                                              const Balances& starting) = 0;
  // Adds balances for currencies configured after the player was created.
  virtual Status ensure_balances(int64_t player_id, const Balances& starting, int64_t now_ms) = 0;
  virtual Status set_location(int64_t player_id, std::string_view country_code, int64_t now_ms) = 0;

  // Tickets are stored by hash only; expired ones are never returned. Storing
  // one purges every expired ticket and revokes the player's oldest beyond
  // `max_live`; returns the hashes it revoked that way.
  virtual Result<std::vector<std::string>> put_ticket(std::string_view hash, int64_t player_id,
                                                      int64_t expires_ms, int64_t now_ms,
                                                      size_t max_live) = 0;
  virtual Result<std::optional<TicketRecord>> find_ticket(std::string_view hash,
                                                          int64_t now_ms) = 0;
  virtual Status revoke_ticket(std::string_view hash) = 0;

  virtual Result<Balances> balances(int64_t player_id) = 0;
  // Atomically applies the change and records it in the ledger. Fails with
  // insufficient_funds below 0, balance_overflow above INT32_MAX, unknown_currency
  // when the player holds no such currency, gain_limit_reached past a rolling
  // limit and idempotency_key_reused when the key was used for another change;
  // nothing changes then. A replayed key answers with the balance it gave first.
  virtual Result<ChangeReceipt> change_balance(const BalanceChange& change) = 0;
  // The player's ledger, oldest first; at most `limit` of the newest entries.
  virtual Result<std::vector<LedgerEntry>> ledger(int64_t player_id, size_t limit) = 0;
  // Compares every balance with the sum of its ledger.
  virtual Result<LedgerAudit> audit_ledger() = 0;
  virtual Result<std::vector<PlayerRecord>> players() = 0;

  // Empty keys means every entry.
  virtual Result<StringMap> user_data(int64_t player_id, const std::vector<std::string>& keys) = 0;
  // Writes and removes in one transaction; fails with limit_exceeded (changing
  // nothing) when the player would end with more entries or bytes than the
  // budget allows, or with the guard's refusal.
  virtual Status update_user_data(int64_t player_id, const StringMap& set,
                                  const std::vector<std::string>& remove,
                                  const UserDataBudget& budget, int64_t now_ms,
                                  const UserDataGuard& guard = {}) = 0;

  virtual Result<StringMap> title_data(const std::vector<std::string>& keys) = 0;
  virtual Status set_title_data(std::string_view key, std::string_view value, int64_t now_ms) = 0;
  // Loads the defaults into a database that never had them; true when it did.
  virtual Result<bool> seed_title_data(const StringMap& entries, int64_t now_ms) = 0;

  // Fails with budget_reached (recording nothing) when the player's events of
  // this UTC day would pass `bytes_per_day` (0: no budget); its retry_after_ms
  // is the time left until the next day.
  virtual Status add_event(int64_t player_id, const EventInput& event, int64_t now_ms,
                           int64_t bytes_per_day = 0) = 0;
  virtual Result<std::vector<EventRecord>> recent_events(size_t limit) = 0;

  // Reads the keys' stored values and writes what `merge` makes of them, in one
  // transaction with the player's other writers kept out meanwhile. Fails with
  // limit_exceeded (writing nothing) when what it writes leaves the player
  // past the budget; a merge that writes nothing always passes.
  virtual Status merge_user_data(int64_t player_id, const std::vector<std::string>& keys,
                                 const UserDataBudget& budget, int64_t now_ms,
                                 const UserDataMerge& merge) = 0;

  // Pays for an item and records it in one transaction. Fails with
  // already_owned, insufficient_funds, unknown_currency or idempotency_key_reused,
  // changing nothing; a key that bought this item before answers with its first
  // receipt (replayed).
  virtual Result<PurchaseReceipt> purchase_item(const ItemPurchase& purchase) = 0;
  virtual Result<std::vector<OwnedItem>> items(int64_t player_id) = 0;

  // The devices that log in to the account, oldest first.
  virtual Result<std::vector<AccountLink>> links(int64_t player_id) = 0;
  // Stores the player's code of that kind by its hash, replacing any earlier one.
  virtual Status put_code(int64_t player_id, std::string_view kind, std::string_view hash,
                          int64_t expires_ms, int64_t now_ms, std::string_view origin) = 0;
  // A code that is live now (unexpired; a used one-time code is still found,
  // with used_by set, so a redeem whose reply was lost can be answered again).
  virtual Result<std::optional<CodeRecord>> find_code(std::string_view hash, int64_t now_ms) = 0;
  // Moves the device to the code's account and uses the code up (a recovery
  // code stays), in one transaction. Refused with invalid_code when the code is
  // unknown, expired or used by another device, and with device_linked_elsewhere
  // when the device's account has other devices; a device already in the code's
  // account is answered again. Returns the account's id.
  virtual Result<int64_t> redeem_code(std::string_view hash, std::string_view custom_id,
                                      int64_t now_ms, std::string_view origin) = 0;
  // Refused with last_way_in for the account's only device, with not_found for
  // a device not linked to it.
  virtual Status unlink_device(int64_t player_id, std::string_view custom_id, int64_t now_ms,
                               std::string_view origin) = 0;
  virtual Result<std::vector<AccountEvent>> account_events(int64_t player_id) = 0;

  // Commits a small write, to tell whether the database accepts writes now.
  virtual Status probe_write(int64_t now_ms) = 0;
};

// "sqlite:PATH" (PATH may be ":memory:"), "postgresql://..." / "postgres://...", or
// PostgreSQL's keyword form "host=... dbname=...". The schema is created when missing.
// `connections`: how many a PostgreSQL storage keeps open (0: its default).
Result<std::unique_ptr<Storage>> open_storage(const std::string& url, int connections = 0);

// However hard the load, an SQLite storage's write-ahead log stays below this
// (checkpoints start it again from its beginning long before), and it is
// truncated to nothing after two seconds without a write.
constexpr int64_t sqlite_journal_bound_bytes = 64LL * 1024 * 1024;

// full: an answered change survives a power cut (the server); normal: it
// survives a crash of the process (the game on the player's own device).
enum class SqliteDurability { full, normal };
Result<std::unique_ptr<Storage>> open_sqlite_storage(
    const std::string& path, SqliteDurability durability = SqliteDurability::full);
Result<std::unique_ptr<Storage>> open_postgres_storage(const std::string& conninfo,
                                                       int connections = 8);

// The address with any password replaced, for logs and messages; every form
// open_storage takes, and keyword text it does not.
std::string redact_storage_url(const std::string& url);

}  // namespace backend
