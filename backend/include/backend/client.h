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
  std::string code;  // "CN", "LV"
  int32_t amount = 0;  // positive
  std::string idempotency_key;  // new_idempotency_key(), made once per grant
  std::string reason;  // a few words for the ledger ("level_complete"); may be empty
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
  // True once a login succeeded. Calls made before fail with not_logged_in.
  virtual bool logged_in() const = 0;

  virtual void get_inventory(Reply<Balances> done) = 0;
  // Without a key: a copy sent again after a lost reply is applied again.
  virtual void add_currency(std::string code, int32_t amount, Reply<int32_t> done) = 0;
  virtual void subtract_currency(std::string code, int32_t amount, Reply<int32_t> done) = 0;
  // With a key and a reason. Clients that cannot carry the key fall back to the
  // keyless call (and so to at-least-once); the embedded and HTTP ones carry it.
  virtual void add_currency_once(CurrencyChange change, Reply<CurrencyReceipt> done) {
    add_currency(std::move(change.code), change.amount, receipt_of(std::move(done)));
  }
  virtual void subtract_currency_once(CurrencyChange change, Reply<CurrencyReceipt> done) {
    subtract_currency(std::move(change.code), change.amount, receipt_of(std::move(done)));
  }
  // Empty keys: every entry.
  virtual void get_user_data(std::vector<std::string> keys, Reply<StringMap> done) = 0;
  virtual void update_user_data(StringMap set, Reply<Done> done) = 0;
  virtual void get_title_data(std::vector<std::string> keys, Reply<StringMap> done) = 0;
  virtual void get_server_time(Reply<ServerTime> done) = 0;
  virtual void send_event(EventInput event, Reply<Done> done) = 0;

 private:
  static Reply<int32_t> receipt_of(Reply<CurrencyReceipt> done) {
    return [done = std::move(done)](Result<int32_t> balance) {
      if (!done) return;
      if (!balance) return done(balance.error());
      done(CurrencyReceipt{balance.value(), false, ""});
    };
  }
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
