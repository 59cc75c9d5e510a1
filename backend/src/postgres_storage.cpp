// Storage on PostgreSQL for many players: a small pool of connections, every
// statement prepared once per connection, guarded single-row updates so that
// concurrent currency changes never lose one another.
#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "backend/storage.h"
#include "storage_rules.h"

namespace backend {

namespace {

// Stores the players' data in PostgreSQL through a fixed pool of connections. open() connects,
// creates the tables over the first connection and prepares the statements on each one. A storage
// method then takes a Lease, runs statements by enum number with text parameters, and converts the
// Rows into its return type. Methods that write several rows go through in_transaction, which
// commits on success and rolls back on an Error. Threads share the idle list under a mutex, while
// row locks in the database order concurrent writers. The advisory lock at the top of this schema
// makes servers that start together create the tables in turn.
const char* const schema = R"sql(
SELECT pg_advisory_xact_lock(7310451);
CREATE TABLE IF NOT EXISTS players(
  id BIGSERIAL PRIMARY KEY,
  custom_id TEXT NOT NULL UNIQUE,
  created_ms BIGINT NOT NULL,
  country_code TEXT NOT NULL DEFAULT '',
  location_ms BIGINT NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS balances(
  player_id BIGINT NOT NULL REFERENCES players(id),
  code TEXT NOT NULL,
  balance BIGINT NOT NULL CHECK (balance BETWEEN 0 AND 2147483647),
  PRIMARY KEY (player_id, code));
CREATE TABLE IF NOT EXISTS ledger(
  id BIGSERIAL PRIMARY KEY,
  player_id BIGINT NOT NULL,
  code TEXT NOT NULL,
  delta BIGINT NOT NULL,
  balance BIGINT NOT NULL,
  at_ms BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS tickets(
  hash TEXT PRIMARY KEY,
  player_id BIGINT NOT NULL REFERENCES players(id),
  expires_ms BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS tickets_by_expiry ON tickets(expires_ms);
CREATE TABLE IF NOT EXISTS user_data(
  player_id BIGINT NOT NULL REFERENCES players(id),
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  updated_ms BIGINT NOT NULL,
  PRIMARY KEY (player_id, key));
CREATE TABLE IF NOT EXISTS title_data(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_ms BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS events(
  id BIGSERIAL PRIMARY KEY,
  player_id BIGINT NOT NULL,
  service TEXT NOT NULL,
  event TEXT NOT NULL,
  event_time TEXT NOT NULL,
  payload TEXT NOT NULL,
  received_ms BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS meta(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
)sql";

// Each enumerator is the index of its SQL in statement_sql and, written in decimal, the name it is
// prepared under, so find_player_stmt is "0". Both lists must keep the same order: an entry
// inserted in only one would pair later names with the wrong SQL. statement_count has to stay
// last, as it sizes the array.
enum Statement {
  find_player_stmt,
  insert_player_stmt,
  ensure_balance_stmt,
  set_location_stmt,
  purge_tickets_stmt,
  insert_ticket_stmt,
  find_ticket_stmt,
  balances_stmt,
  change_balance_stmt,
  balance_stmt,
  ledger_stmt,
  user_data_all_stmt,
  user_data_key_stmt,
  lock_player_stmt,
  user_data_delete_stmt,
  user_data_upsert_stmt,
  user_data_count_stmt,
  title_all_stmt,
  title_key_stmt,
  title_upsert_stmt,
  mark_seeded_stmt,
  add_event_stmt,
  recent_events_stmt,
  statement_count
};

// Several statements answer by returning no row. The balance update matches nothing when the sum
// would leave 0 to 2147483647, so a balance of 10 with a delta of -15 stays 10, and an insert with
// DO NOTHING and RETURNING gives no row for a duplicate. Callers depend on this and test size() ==
// 0.
const char* const statement_sql[statement_count] = {
    "SELECT id, custom_id, created_ms, country_code, location_ms FROM players WHERE custom_id = $1",
    "INSERT INTO players(custom_id, created_ms) VALUES ($1, $2) ON CONFLICT (custom_id) DO NOTHING "
    "RETURNING id",
    "INSERT INTO balances(player_id, code, balance) VALUES ($1, $2, $3) "
    "ON CONFLICT (player_id, code) DO NOTHING",
    "UPDATE players SET country_code = $2, location_ms = $3 WHERE id = $1",
    "DELETE FROM tickets WHERE expires_ms <= $1",
    "INSERT INTO tickets(hash, player_id, expires_ms) VALUES ($1, $2, $3)",
    "SELECT player_id, expires_ms FROM tickets WHERE hash = $1 AND expires_ms > $2",
    "SELECT code, balance FROM balances WHERE player_id = $1",
    "UPDATE balances SET balance = balance + $1::bigint WHERE player_id = $2 AND code = $3 "
    "AND balance + $1::bigint BETWEEN 0 AND 2147483647 RETURNING balance",
    "SELECT balance FROM balances WHERE player_id = $1 AND code = $2",
    "INSERT INTO ledger(player_id, code, delta, balance, at_ms) VALUES ($1, $2, $3, $4, $5)",
    "SELECT key, value FROM user_data WHERE player_id = $1",
    "SELECT key, value FROM user_data WHERE player_id = $1 AND key = $2",
    "SELECT id FROM players WHERE id = $1 FOR UPDATE",
    "DELETE FROM user_data WHERE player_id = $1 AND key = $2",
    "INSERT INTO user_data(player_id, key, value, updated_ms) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (player_id, key) DO UPDATE SET value = excluded.value, "
    "updated_ms = excluded.updated_ms",
    "SELECT count(*) FROM user_data WHERE player_id = $1",
    "SELECT key, value FROM title_data",
    "SELECT key, value FROM title_data WHERE key = $1",
    "INSERT INTO title_data(key, value, updated_ms) VALUES ($1, $2, $3) "
    "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_ms = excluded.updated_ms",
    "INSERT INTO meta(key, value) VALUES ('title_seeded', '1') ON CONFLICT (key) DO NOTHING "
    "RETURNING key",
    "INSERT INTO events(player_id, service, event, event_time, payload, received_ms) "
    "VALUES ($1, $2, $3, $4, $5, $6)",
    "SELECT id, player_id, service, event, event_time, payload, received_ms FROM events "
    "ORDER BY id DESC LIMIT $1",
};

// A statement's text parameters. Values are copied, so temporaries are fine.
class Params {
 public:
  // The order of the add() calls decides the numbering: the first is $1, the second $2. It must
  // follow the placeholders of the statement being run.
  Params& add(std::string_view text) {
    values_.emplace_back(text);
    return *this;
  }
  Params& add(int64_t number) { return add(std::to_string(number)); }
  // The pointers refer into values_, so they are good only while this object lives and nothing
  // more is added.
  std::vector<const char*> pointers() const {
    std::vector<const char*> out;
    for (const std::string& value : values_) out.push_back(value.c_str());
    return out;
  }
  int count() const { return int(values_.size()); }

 private:
  std::vector<std::string> values_;
};

// Owns a PGresult.
class Rows {
 public:
  // Takes ownership of the result, which may be null when libpq could not create one. ok() is then
  // false, because PQresultStatus reports a fatal error for null, and PQclear accepts null.
  explicit Rows(PGresult* result) : result_(result) {}
  // The source is set to null so that the result is not cleared twice.
  Rows(Rows&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  ~Rows() { PQclear(result_); }
  bool ok() const {
    const auto status = PQresultStatus(result_);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  int size() const { return PQntuples(result_); }
  std::string text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column), size_t(PQgetlength(result_, row, column)));
  }
  // Values arrive as decimal text because run() asks for the text result format. The row must be
  // below size().
  int64_t integer(int row, int column) const {
    return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
  }
  // libpq may have no message to give, so a fixed text stands in and the Error is not left blank.
  Error error() const {
    const char* message = result_ ? PQresultErrorMessage(result_) : "no result";
    return make_error(errc::storage_error, message && *message ? message : "postgresql error");
  }

 private:
  PGresult* result_;
};

// Owns one PGconn. It has no lock of its own: libpq forbids concurrent use of a connection, and a
// Lease gives it to one caller at a time.
class Connection {
 public:
  explicit Connection(PGconn* conn) : conn_(conn) {
    // "already exists, skipping" and the like are not worth a line on stderr.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  }
  ~Connection() { PQfinish(conn_); }

  // Prepared statements belong to a database session, so each connection prepares its own set. The
  // zero and null arguments leave the parameter types to the server to infer.
  Status prepare_all() {
    for (int i = 0; i < statement_count; ++i) {
      Rows rows(PQprepare(conn_, std::to_string(i).c_str(), statement_sql[i], 0, nullptr));
      if (!rows.ok()) return rows.error();
    }
    return Done{};
  }

  Rows run(Statement statement, const Params& params = {}) {
    const auto values = params.pointers();
    return Rows(PQexecPrepared(conn_, std::to_string(int(statement)).c_str(), params.count(),
                               values.data(), nullptr, nullptr, 0));
  }
  Rows exec(const char* sql) { return Rows(PQexec(conn_, sql)); }

  // A broken connection is reset and re-prepared before it is handed out again.
  bool healthy() {
    // PQstatus reports the last known state without asking the server. A connection lost while
    // idle can therefore pass here, fail on its first statement, and be reset at the next lease.
    if (PQstatus(conn_) == CONNECTION_OK) return true;
    PQreset(conn_);
    // A reset opens a new session without prepared statements, so reconnecting alone is not
    // enough.
    return PQstatus(conn_) == CONNECTION_OK && prepare_all().ok();
  }
  PGconn* raw() const { return conn_; }

 private:
  PGconn* conn_;
};

// Each method leases one connection for its whole duration, and the helpers ending in _on work on
// that same connection. Taking a second Lease inside a method could wait forever, for example when
// the pool holds a single connection.
class PostgresStorage : public Storage {
 public:
  Status open(const std::string& conninfo, int connections) {
    for (int i = 0; i < connections; ++i) {
      auto conn = std::make_unique<Connection>(PQconnectdb(conninfo.c_str()));
      if (PQstatus(conn->raw()) != CONNECTION_OK)
        return make_error(errc::storage_error, std::string("cannot connect to PostgreSQL: ") +
                                                   PQerrorMessage(conn->raw()));
      if (i == 0) {
        // The schema's advisory lock lasts until its transaction ends, so BEGIN and COMMIT keep it
        // in force across all the CREATE statements.
        Rows rows = conn->exec("BEGIN");
        Rows created = conn->exec(schema);
        if (!created.ok()) return created.error();
        Rows committed = conn->exec("COMMIT");
        if (!committed.ok()) return committed.error();
      }
      // This has to follow the schema, because the server checks that the tables exist when it
      // prepares a statement.
      if (Status s = conn->prepare_all(); !s) return s;
      idle_.push_back(conn.get());
      all_.push_back(std::move(conn));
    }
    return Done{};
  }

  Result<std::optional<PlayerRecord>> find_player(std::string_view custom_id) override {
    Lease c(*this);
    return find_player_on(*c, custom_id);
  }

  Result<CreatedPlayer> create_player(std::string_view custom_id, int64_t now_ms,
                                      const Balances& starting) override {
    Lease c(*this);
    // The player row and its starting balances are committed together, so a failure between them
    // leaves no player without balances.
    return in_transaction<CreatedPlayer>(*c, [&]() -> Result<CreatedPlayer> {
      Rows inserted = c->run(insert_player_stmt, Params().add(custom_id).add(now_ms));
      if (!inserted.ok()) return inserted.error();
      // No row means the custom_id is taken, possibly by an insert that ran at the same moment,
      // since ON CONFLICT waits for the other transaction to finish. The existing player is
      // returned with false and its balances are left alone.
      if (inserted.size() == 0) {
        auto found = find_player_on(*c, custom_id);
        if (!found) return found.error();
        if (!found.value()) return make_error(errc::storage_error, "the player vanished");
        return CreatedPlayer{*found.value(), false};
      }
      // The empty country and the zero location time repeat the column defaults in the schema,
      // which saves reading the row back. Change them together.
      PlayerRecord player{inserted.integer(0, 0), std::string(custom_id), now_ms, "", 0};
      if (Status s = ensure_on(*c, player.id, starting); !s) return s.error();
      return CreatedPlayer{player, true};
    });
  }

  // Adds only the balances that are missing. With a starting amount of 100, a player who holds 40
  // of that currency keeps 40, so repeated calls do no harm.
  Status ensure_balances(int64_t player_id, const Balances& starting) override {
    Lease c(*this);
    return in_transaction<Done>(*c, [&] { return ensure_on(*c, player_id, starting); });
  }

  // An id that matches no player changes nothing and still returns Done.
  Status set_location(int64_t player_id, std::string_view code, int64_t now_ms) override {
    Lease c(*this);
    return done(c->run(set_location_stmt, Params().add(player_id).add(code).add(now_ms)));
  }

  Status put_ticket(std::string_view hash, int64_t player_id, int64_t expires_ms,
                    int64_t now_ms) override {
    Lease c(*this);
    return in_transaction<Done>(*c, [&]() -> Status {
      // Each new ticket also clears out expired ones, whoever they belong to, so the table needs
      // no separate cleanup.
      if (Status s = done(c->run(purge_tickets_stmt, Params().add(now_ms))); !s) return s;
      return done(c->run(insert_ticket_stmt, Params().add(hash).add(player_id).add(expires_ms)));
    });
  }

  Result<std::optional<TicketRecord>> find_ticket(std::string_view hash, int64_t now_ms) override {
    Lease c(*this);
    Rows rows = c->run(find_ticket_stmt, Params().add(hash).add(now_ms));
    if (!rows.ok()) return rows.error();
    // Unknown and expired tickets give the same empty optional, not an error. The limit itself
    // counts as expired: a ticket with expires_ms 1000 is no longer found at 1000, matching the
    // purge.
    if (rows.size() == 0) return std::optional<TicketRecord>();
    return std::optional<TicketRecord>(TicketRecord{rows.integer(0, 0), rows.integer(0, 1)});
  }

  Result<Balances> balances(int64_t player_id) override {
    Lease c(*this);
    Rows rows = c->run(balances_stmt, Params().add(player_id));
    if (!rows.ok()) return rows.error();
    Balances out;
    // The narrowing loses nothing, because the table's CHECK keeps balances within 0 to
    // 2147483647.
    for (int i = 0; i < rows.size(); ++i) out[rows.text(i, 0)] = int32_t(rows.integer(i, 1));
    return out;
  }

  Result<int32_t> change_balance(int64_t player_id, std::string_view code, int64_t delta,
                                 int64_t now_ms) override {
    Lease c(*this);
    return in_transaction<int32_t>(*c, [&]() -> Result<int32_t> {
      // The range test and the change are one UPDATE, so a concurrent change to the row waits and
      // is then tested against the new balance. A balance of 100 with a delta of -30 returns 70,
      // and the ledger row below records -30 and 70 in the same transaction.
      Rows updated = c->run(change_balance_stmt, Params().add(delta).add(player_id).add(code));
      if (!updated.ok()) return updated.error();
      // No row means either that the player has no such balance or that the result would be out of
      // range. The second query tells the two apart for balance_refusal.
      if (updated.size() == 0) {
        Rows current = c->run(balance_stmt, Params().add(player_id).add(code));
        if (!current.ok()) return current.error();
        return balance_refusal(current.size() != 0, delta);
      }
      const int64_t balance = updated.integer(0, 0);
      Status logged = done(c->run(
          ledger_stmt, Params().add(player_id).add(code).add(delta).add(balance).add(now_ms)));
      if (!logged) return logged.error();
      return int32_t(balance);
    });
  }

  Result<StringMap> user_data(int64_t player_id, const std::vector<std::string>& keys) override {
    Lease c(*this);
    StringMap out;
    // An empty list asks for everything. Otherwise the keys are read one by one, and those without
    // an entry are simply absent from the result.
    if (keys.empty()) return collect(c->run(user_data_all_stmt, Params().add(player_id)), out);
    for (const std::string& key : keys)
      if (auto r = collect(c->run(user_data_key_stmt, Params().add(player_id).add(key)), out); !r)
        return r;
    return out;
  }

  Status update_user_data(int64_t player_id, const StringMap& set,
                          const std::vector<std::string>& remove, size_t max_keys,
                          int64_t now_ms) override {
    Lease c(*this);
    return in_transaction<Done>(*c, [&]() -> Status {
      // One writer per player at a time, so the entry count below is exact.
      if (Status s = done(c->run(lock_player_stmt, Params().add(player_id))); !s) return s;
      // Removals come first, so a player at the limit can swap one key for another in a single
      // call, and a key named in both lists ends up set.
      for (const std::string& key : remove)
        if (Status s = done(c->run(user_data_delete_stmt, Params().add(player_id).add(key))); !s)
          return s;
      for (const auto& [key, value] : set) {
        Status s = done(
            c->run(user_data_upsert_stmt, Params().add(player_id).add(key).add(value).add(now_ms)));
        if (!s) return s;
      }
      // The count is taken after the writes, so overwriting a key costs nothing. With max_keys at
      // 10, an update that ends at 10 entries passes, while one that ends at 11 is rolled back
      // completely, removals included.
      Rows count = c->run(user_data_count_stmt, Params().add(player_id));
      if (!count.ok()) return count.error();
      if (size_t(count.integer(0, 0)) > max_keys) return too_many_entries(max_keys);
      return Done{};
    });
  }

  Result<StringMap> title_data(const std::vector<std::string>& keys) override {
    Lease c(*this);
    StringMap out;
    if (keys.empty()) return collect(c->run(title_all_stmt), out);
    for (const std::string& key : keys)
      if (auto r = collect(c->run(title_key_stmt, Params().add(key)), out); !r) return r;
    return out;
  }

  Status set_title_data(std::string_view key, std::string_view value, int64_t now_ms) override {
    Lease c(*this);
    return done(c->run(title_upsert_stmt, Params().add(key).add(value).add(now_ms)));
  }

  Result<bool> seed_title_data(const StringMap& entries, int64_t now_ms) override {
    Lease c(*this);
    return in_transaction<bool>(*c, [&]() -> Result<bool> {
      // The marker is written before the entries. A second server seeding at the same time waits
      // on it and gets no row once the first commits. If an entry fails, the rollback removes the
      // marker too, and seeding can be tried again.
      Rows marked = c->run(mark_seeded_stmt);
      if (!marked.ok()) return marked.error();
      // Title data that was seeded earlier is left as it is now, including values changed since.
      if (marked.size() == 0) return false;
      for (const auto& [key, value] : entries) {
        Status s = done(c->run(title_upsert_stmt, Params().add(key).add(value).add(now_ms)));
        if (!s) return s.error();
      }
      return true;
    });
  }

  Status add_event(int64_t player_id, const EventInput& event, int64_t now_ms) override {
    Lease c(*this);
    // event.time is stored as the text it came in, beside now_ms as the time of receipt.
    return done(c->run(add_event_stmt, Params()
                                           .add(player_id)
                                           .add(event.service)
                                           .add(event.event)
                                           .add(event.time)
                                           .add(event.payload)
                                           .add(now_ms)));
  }

  Result<std::vector<EventRecord>> recent_events(size_t limit) override {
    Lease c(*this);
    Rows rows = c->run(recent_events_stmt, Params().add(int64_t(limit)));
    if (!rows.ok()) return rows.error();
    std::vector<EventRecord> out;
    // Rows come newest first, by descending id. The player id is numeric in the table, but
    // EventRecord takes its decimal text.
    for (int i = 0; i < rows.size(); ++i)
      out.push_back(EventRecord{
          rows.integer(i, 0), rows.text(i, 1),
          EventInput{rows.text(i, 2), rows.text(i, 3), rows.text(i, 4), rows.text(i, 5)},
          rows.integer(i, 6)});
    return out;
  }

 private:
  // A connection taken from the pool for one call.
  class Lease {
   public:
    // Waits until a connection is idle; with four connections a fifth caller blocks here until one
    // is returned. The mutex is released before healthy(), since a reset talks to the server and
    // would hold up every other caller.
    explicit Lease(PostgresStorage& owner) : owner_(owner) {
      std::unique_lock lock(owner_.mutex_);
      owner_.available_.wait(lock, [&] { return !owner_.idle_.empty(); });
      conn_ = owner_.idle_.back();
      owner_.idle_.pop_back();
      lock.unlock();
      conn_->healthy();
    }
    // The inner scope releases the mutex before the notification, so the woken thread can take it
    // at once. One returned connection can serve one waiter, hence notify_one.
    ~Lease() {
      {
        std::lock_guard lock(owner_.mutex_);
        owner_.idle_.push_back(conn_);
      }
      owner_.available_.notify_one();
    }
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_; }

   private:
    PostgresStorage& owner_;
    Connection* conn_;
  };

  static Status done(const Rows& rows) {
    if (!rows.ok()) return rows.error();
    return Done{};
  }

  // Adds to out without clearing it, so that calls for single keys build up one map. The returned
  // map is a copy of what has been gathered so far.
  static Result<StringMap> collect(const Rows& rows, StringMap& out) {
    if (!rows.ok()) return rows.error();
    for (int i = 0; i < rows.size(); ++i) out[rows.text(i, 0)] = rows.text(i, 1);
    return out;
  }

  // The body must run its statements on the leased connection c and report failure by returning an
  // Error, since that is what triggers the rollback. It must not start a transaction itself.
  template <class T, class Body>
  Result<T> in_transaction(Connection& c, Body body) {
    if (Status s = done(c.exec("BEGIN")); !s) return s.error();
    Result<T> result = body();
    if (!result.ok()) {
      // After a failed statement PostgreSQL refuses further ones until the transaction ends, so
      // without this the connection would return to the pool unusable.
      c.exec("ROLLBACK");
      return result;
    }
    // The body's result is held back until COMMIT succeeds, so a caller is not told of success for
    // work that was not stored.
    if (Status s = done(c.exec("COMMIT")); !s) {
      c.exec("ROLLBACK");
      return s.error();
    }
    return result;
  }

  Result<std::optional<PlayerRecord>> find_player_on(Connection& c, std::string_view custom_id) {
    Rows rows = c.run(find_player_stmt, Params().add(custom_id));
    if (!rows.ok()) return rows.error();
    if (rows.size() == 0) return std::optional<PlayerRecord>();
    return std::optional<PlayerRecord>(PlayerRecord{rows.integer(0, 0), rows.text(0, 1),
                                                    rows.integer(0, 2), rows.text(0, 3),
                                                    rows.integer(0, 4)});
  }

  // Stops at the first failure with earlier inserts already made, so callers run it inside a
  // transaction that can undo them.
  Status ensure_on(Connection& c, int64_t player_id, const Balances& starting) {
    for (const auto& [code, balance] : starting) {
      Status s =
          done(c.run(ensure_balance_stmt, Params().add(player_id).add(code).add(int64_t(balance))));
      if (!s) return s;
    }
    return Done{};
  }

  std::mutex mutex_;
  std::condition_variable available_;
  // Plain pointers to connections that all_ owns, guarded by mutex_. all_ itself changes only in
  // open(), before the storage is handed out, and needs no lock afterwards.
  std::vector<Connection*> idle_;
  std::vector<std::unique_ptr<Connection>> all_;
};

}  // namespace

// A count below one is raised to one, because with an empty pool the first Lease would wait
// forever. If open() fails, the connections already made are closed along with the storage.
Result<std::unique_ptr<Storage>> open_postgres_storage(const std::string& conninfo,
                                                       int connections) {
  auto storage = std::make_unique<PostgresStorage>();
  if (Status s = storage->open(conninfo, connections < 1 ? 1 : connections); !s) return s.error();
  return std::unique_ptr<Storage>(std::move(storage));
}

}  // namespace backend
