// Plain records that cross the backend's interfaces: what a login returns, a
// player's balances and data, attribution events, and what operators look at.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace backend {

using StringMap = std::map<std::string, std::string>;
// Currency code -> balance. Balances always fit a 32-bit signed int.
using Balances = std::map<std::string, int32_t>;

// Where a player was last seen; only the country is known to us.
struct Location {
  std::string country_code;  // two capital letters
  int64_t seen_ms = 0;       // UTC milliseconds since the epoch
};

struct Profile {
  std::string player_id;
  int64_t created_ms = 0;
  std::vector<Location> locations;  // newest first; empty when the country is unknown
};

struct Login {
  std::string ticket;  // the bearer secret; never logged
  int64_t ticket_expires_ms = 0;
  bool created = false;  // this login created the account
  Profile profile;
};

// One add or subtract as a client asks for it.
struct CurrencyRequest {
  std::string code;
  int64_t amount = 0;  // positive; range-checked by the service
  // Makes the call safe to send again: the backend applies a key once per player
  // and answers every copy with the first answer. 1 to 64 of A-Z a-z 0-9 - _;
  // empty: none (then every copy is a new change).
  std::string idempotency_key;
  std::string reason;  // why, in a few words ("level_complete"); kept in the ledger
};

struct CurrencyReceipt {
  int32_t balance = 0;     // the balance right after the change
  bool replayed = false;   // this key was applied before; nothing changed now
  std::string request_id;  // the key, or the identifier the server gave a keyless call
};

// An attribution event as a game sends it: opaque to us, kept for operators.
struct EventInput {
  std::string service;  // which attribution service it was meant for
  std::string event;    // the event name
  std::string time;     // the client's time text, as sent
  std::string payload;  // compact JSON text
};

struct EventRecord {
  int64_t id = 0;
  std::string player_id;
  EventInput input;
  int64_t received_ms = 0;
};

// Who made a balance change.
namespace source {
inline constexpr const char* client = "client";       // a game client's call
inline constexpr const char* operator_ = "operator";  // the operator's command line
inline constexpr const char* system = "system";       // starting balances
}  // namespace source

// One balance change, as the ledger keeps it.
struct LedgerEntry {
  int64_t id = 0;
  std::string code;
  int64_t delta = 0;    // negative for a subtract
  int64_t balance = 0;  // the balance right after the change
  int64_t at_ms = 0;
  std::string reason;      // the client's or operator's reason, as given
  std::string request_id;  // the idempotency key, or one the server made
  std::string source;      // see `source`
  std::string origin;      // the client's address, or where the operator ran
};

// A balance that differs from the sum of its ledger.
struct LedgerMismatch {
  std::string custom_id;
  std::string code;
  int64_t balance = 0;     // what the balance row holds (0 when there is none)
  int64_t ledger_sum = 0;  // what its ledger adds up to
  bool has_balance = true;
};

struct LedgerAudit {
  int64_t players = 0;
  int64_t balances = 0;
  int64_t entries = 0;
  std::vector<LedgerMismatch> mismatches;
  int64_t items = 0;
  // "customId: kind index" for an item whose payment the ledger lacks, or a
  // purchase payment whose item is missing.
  std::vector<std::string> unpaid_items, lost_items;
};

// An item of a shop that a player owns: bought with coins in one transaction
// with its payment, so an item is never owned unpaid nor paid and not owned.
struct OwnedItem {
  std::string kind;   // "bottle" or "background"
  int32_t index = 0;  // its position in the shop
  int64_t price = 0;  // what was paid
  std::string code;   // in which currency
  int64_t at_ms = 0;
  std::string request_id;  // the purchase's idempotency key (its ledger entry's too)
};

// A purchase as a client asks for it; the price comes from the title's shop
// prices, never from the client.
struct PurchaseRequest {
  std::string kind;  // "bottle" or "background"
  int32_t index = 0;
  std::string idempotency_key;  // required: a purchase is always safe to send again
};

struct PurchaseReceipt {
  int32_t balance = 0;    // the coin balance right after the purchase
  bool replayed = false;  // this key bought the item before; nothing changed now
  OwnedItem item;
};

// A way into an account: a device (its custom identifier) that logs in to it.
struct AccountLink {
  std::string custom_id;
  int64_t linked_ms = 0;
};

// What happened to an account's ways in, kept beside the ledger for operators.
struct AccountEvent {
  int64_t at_ms = 0;
  std::string action;     // "link", "unlink", "link code", "recovery code"
  std::string custom_id;  // the device concerned; empty for a code
  std::string origin;     // the client's address, or where the operator ran
  std::string detail;     // e.g. the account a linked device left
};

// A code that lets another device into an account: a one-time link code (typed
// or scanned within minutes) or the long-lived recovery code. Only the code's
// hash is kept, so the database holds nothing a thief could type in.
namespace code_kind {
inline constexpr const char* link = "link";
inline constexpr const char* recovery = "recovery";
}  // namespace code_kind

// What a device sees before it joins another account: both progresses, so the
// player knows which is kept (the code's) and which is left behind (its own).
struct LinkPreview {
  int32_t account_level = 0, account_coins = 0;  // the account the code opens
  int32_t device_level = 0, device_coins = 0;    // the account this device is in now
  bool same_account = false;                     // the device already belongs to that account
};

// The progress a player keeps with the account beside the currencies: see
// progress_record.h for the record and how two devices' changes merge.
struct ProgressRecord {
  int64_t version = 0;  // grows by one with every change the server accepts
  std::string json;     // the record, as progress_record.h describes it
};

// What `player show` prints.
struct PlayerView {
  std::string custom_id;
  Profile profile;
  Balances balances;
  StringMap user_data;
  std::vector<OwnedItem> items;
  std::vector<AccountLink> links;
};

}  // namespace backend
