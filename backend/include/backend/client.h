// The game's asynchronous view of the backend. Every call returns at once; its
// reply is handed to the poster later (never inside the call), so with the
// game's main-thread poster callbacks run between frames on the game thread.
// Two implementations: the core embedded in-process on a SQLite file, and HTTP.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/config.h"
#include "backend/result.h"
#include "backend/types.h"

namespace backend {

using Poster = std::function<void(std::function<void()>)>;

template <class T>
using Reply = std::function<void(Result<T>)>;

struct ServerTime {
  int64_t unix_ms = 0;
  std::string text;  // "yyyy-MM-ddTHH:mm:ss.fffZ"
};

// A grant or purchase that is safe to send again and again until it is
// acknowledged: the backend applies each key once per player and answers every
// later copy with the first answer (CurrencyReceipt::replayed), even after a
// server restart. A durable retry queue keeps the whole value and resends it
// unchanged while the reply's error is_retryable(); any other error is final.
struct CurrencyChange {
  std::string code;             // "CN", "LV"
  int32_t amount = 0;           // positive
  std::string idempotency_key;  // new_idempotency_key(), made once per grant
  std::string reason;           // a few words for the ledger ("level_complete"); may be empty
};

// 32 random hex characters: a fresh key for one CurrencyChange.
std::string new_idempotency_key();

struct LoginReply {
  bool created = false;
  Profile profile;  // profile.locations[0].country_code is the player's country when known
};

class Client {
 public:
  virtual ~Client() = default;

  virtual void login(std::string custom_id, bool create, Reply<LoginReply> done) = 0;
  // True once a login succeeded, until the backend answers that the ticket is no
  // longer valid (it expired or was revoked): then false again, so the game logs
  // in anew. Calls made while false fail with not_logged_in.
  virtual bool logged_in() const = 0;

  virtual void get_inventory(Reply<Balances> done) = 0;
  // Every currency change carries its key and its reason to the backend, which
  // applies a key once however often it is sent. There is no keyless change: a
  // copy sent again after a lost reply would be paid again, and a wrapper that
  // forgot to pass the key on would lose it without a sound.
  virtual void add_currency_once(CurrencyChange change, Reply<CurrencyReceipt> done) = 0;
  virtual void subtract_currency_once(CurrencyChange change, Reply<CurrencyReceipt> done) = 0;
  // Empty keys: every entry.
  virtual void get_user_data(std::vector<std::string> keys, Reply<StringMap> done) = 0;
  virtual void update_user_data(StringMap set, Reply<Done> done) = 0;
  virtual void get_title_data(std::vector<std::string> keys, Reply<StringMap> done) = 0;
  virtual void get_server_time(Reply<ServerTime> done) = 0;
  virtual void send_event(EventInput event, Reply<Done> done) = 0;

  // A shop purchase: the backend prices it, takes the coins and records the item
  // in one transaction, and applies its key once however often it is sent.
  virtual void purchase_once(PurchaseRequest request, Reply<PurchaseReceipt> done) = 0;
  virtual void get_items(Reply<std::vector<OwnedItem>> done) = 0;
  // The progress record (progress_record.h): sent whole, merged with the
  // account's, and the merged record is the reply.
  virtual void save_progress(std::string record, Reply<ProgressRecord> done) = 0;

  // Another device. A new code of code_kind: the one-time link code another
  // device types or scans, or the recovery code, which replaces the last one.
  // The reply is the code, grouped for typing; it is shown once and never kept.
  virtual void make_code(std::string kind, Reply<std::string> done) = 0;
  // Both progresses before this device joins the account `code` opens.
  virtual void preview_link(std::string code, Reply<LinkPreview> done) = 0;
  // Moves this device to that account and logs it in there: every later call
  // is the joined account's.
  virtual void redeem_link(std::string code, Reply<LoginReply> done) = 0;
  virtual void get_links(Reply<std::vector<AccountLink>> done) = 0;
  // Another device of this account out of it; never the account's last one.
  virtual void unlink(std::string custom_id, Reply<Done> done) = 0;
};

struct EmbeddedOptions {
  std::string data_dir;   // the database file "backend.sqlite" lives here
  std::string title_dir;  // default title data, loaded into a new database; may be empty
  ServiceConfig config = ServiceConfig::embedded();
};

struct HttpOptions {
  std::string base_url;  // "http://127.0.0.1:8080"
  std::chrono::milliseconds timeout{10000};
};

// Opening the database happens on the worker; a failure is reported by the
// first call's reply.
std::unique_ptr<Client> make_embedded_client(EmbeddedOptions options, Poster poster);
std::unique_ptr<Client> make_http_client(HttpOptions options, Poster poster);

}  // namespace backend
