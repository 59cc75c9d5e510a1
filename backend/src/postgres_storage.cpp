// Storage on PostgreSQL for many players: a small pool of connections, every
// statement prepared once per connection, guarded single-row updates so that
// concurrent currency changes never lose one another. A connection that the
// server dropped (a restart, a failover) is noticed and opened again, and a call
// that met it before committing anything runs again on the new one, as does one
// that lost a serialization conflict. A currency change sends its statements in
// two pipelined flights, so it costs two round trips.
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "backend/storage.h"
#include "storage_rules.h"

namespace backend {

namespace {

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
ALTER TABLE ledger ADD COLUMN IF NOT EXISTS reason TEXT NOT NULL DEFAULT '';
ALTER TABLE ledger ADD COLUMN IF NOT EXISTS request_id TEXT;
ALTER TABLE ledger ADD COLUMN IF NOT EXISTS source TEXT NOT NULL DEFAULT 'client';
ALTER TABLE ledger ADD COLUMN IF NOT EXISTS origin TEXT NOT NULL DEFAULT '';
CREATE UNIQUE INDEX IF NOT EXISTS ledger_by_request ON ledger(player_id, request_id);
CREATE TABLE IF NOT EXISTS tickets(
  hash TEXT PRIMARY KEY,
  player_id BIGINT NOT NULL REFERENCES players(id),
  expires_ms BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS tickets_by_expiry ON tickets(expires_ms);
CREATE INDEX IF NOT EXISTS tickets_by_player ON tickets(player_id, expires_ms);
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
CREATE TABLE IF NOT EXISTS client_gains(
  player_id BIGINT NOT NULL,
  code TEXT NOT NULL,
  minute_ms BIGINT NOT NULL,
  amount BIGINT NOT NULL,
  PRIMARY KEY (player_id, code, minute_ms));
-- The first ledger kept no starting balances, so an older database's balances
-- sum short of their ledger by exactly those; one entry each makes up the
-- difference, once.
WITH marked AS (INSERT INTO meta(key, value) VALUES ('ledger_opening_balances', '1')
                ON CONFLICT (key) DO NOTHING RETURNING key),
     sums AS (SELECT player_id, code, SUM(delta) AS total FROM ledger GROUP BY player_id, code)
INSERT INTO ledger(player_id, code, delta, balance, at_ms, reason, source, origin)
SELECT b.player_id, b.code, b.balance - COALESCE(s.total, 0), b.balance,
       (extract(epoch FROM now()) * 1000)::bigint, 'opening balance', 'system', 'ledger upgrade'
FROM balances b LEFT JOIN sums s ON s.player_id = b.player_id AND s.code = b.code
WHERE b.balance != COALESCE(s.total, 0) AND EXISTS (SELECT 1 FROM marked);
)sql";

enum Statement {
  find_player_stmt,
  insert_player_stmt,
  ensure_balance_stmt,
  set_location_stmt,
  purge_tickets_stmt,
  insert_ticket_stmt,
  evict_tickets_stmt,
  revoke_ticket_stmt,
  find_ticket_stmt,
  balances_stmt,
  lock_balance_stmt,
  find_request_stmt,
  gain_sums_stmt,
  gains_leave_stmt,
  count_gain_stmt,
  prune_gains_stmt,
  ledger_stmt,
  ledger_list_stmt,
  audit_counts_stmt,
  audit_mismatches_stmt,
  players_stmt,
  probe_stmt,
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
  apply_change_stmt,
  statement_count
};

const char* const statement_sql[statement_count] = {
    "SELECT id, custom_id, created_ms, country_code, location_ms FROM players WHERE custom_id = $1",
    "INSERT INTO players(custom_id, created_ms) VALUES ($1, $2) ON CONFLICT (custom_id) DO NOTHING "
    "RETURNING id",
    "INSERT INTO balances(player_id, code, balance) VALUES ($1, $2, $3) "
    "ON CONFLICT (player_id, code) DO NOTHING RETURNING player_id",
    "UPDATE players SET country_code = $2, location_ms = $3 WHERE id = $1",
    "DELETE FROM tickets WHERE expires_ms <= $1",
    "INSERT INTO tickets(hash, player_id, expires_ms) VALUES ($1, $2, $3)",
    "DELETE FROM tickets WHERE hash IN (SELECT hash FROM tickets WHERE player_id = $1 "
    "ORDER BY expires_ms DESC OFFSET $2) RETURNING hash",
    "DELETE FROM tickets WHERE hash = $1",
    "SELECT player_id, expires_ms FROM tickets WHERE hash = $1 AND expires_ms > $2",
    "SELECT code, balance FROM balances WHERE player_id = $1",
    "SELECT balance FROM balances WHERE player_id = $1 AND code = $2 FOR UPDATE",
    "SELECT code, delta, balance FROM ledger WHERE player_id = $1 AND request_id = $2",
    "SELECT COALESCE(SUM(CASE WHEN minute_ms > $1 THEN amount END), 0), "
    "COALESCE(SUM(amount), 0) FROM client_gains WHERE player_id = $2 AND code = $3 "
    "AND minute_ms > $4",
    "SELECT minute_ms FROM (SELECT minute_ms, SUM(amount) OVER (ORDER BY minute_ms) AS running "
    "FROM client_gains WHERE player_id = $1 AND code = $2 AND minute_ms > $3) t "
    "WHERE running >= $4 ORDER BY minute_ms LIMIT 1",
    "INSERT INTO client_gains(player_id, code, minute_ms, amount) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (player_id, code, minute_ms) DO UPDATE SET "
    "amount = client_gains.amount + excluded.amount",
    "DELETE FROM client_gains WHERE player_id = $1 AND code = $2 AND minute_ms <= $3",
    "INSERT INTO ledger(player_id, code, delta, balance, at_ms, reason, request_id, source, "
    "origin) VALUES ($1, $2, $3, $4, $5, $6, NULLIF($7, ''), $8, $9)",
    "SELECT id, code, delta, balance, at_ms, reason, COALESCE(request_id, ''), source, origin "
    "FROM (SELECT * FROM ledger WHERE player_id = $1 ORDER BY id DESC LIMIT $2) t ORDER BY id",
    "SELECT (SELECT count(*) FROM players), (SELECT count(*) FROM balances), "
    "(SELECT count(*) FROM ledger)",
    "WITH sums AS (SELECT player_id, code, SUM(delta) AS total FROM ledger "
    "GROUP BY player_id, code) "
    "SELECT p.custom_id, b.code, b.balance, COALESCE(s.total, 0), 1 "
    "FROM balances b JOIN players p ON p.id = b.player_id "
    "LEFT JOIN sums s ON s.player_id = b.player_id AND s.code = b.code "
    "WHERE b.balance != COALESCE(s.total, 0) "
    "UNION ALL "
    "SELECT COALESCE(p.custom_id, '#' || s.player_id), s.code, 0, s.total, 0 "
    "FROM sums s LEFT JOIN balances b ON b.player_id = s.player_id AND b.code = s.code "
    "LEFT JOIN players p ON p.id = s.player_id WHERE b.player_id IS NULL AND s.total != 0",
    "SELECT id, custom_id, created_ms, country_code, location_ms FROM players ORDER BY id",
    "INSERT INTO meta(key, value) VALUES ('write_probe', $1) "
    "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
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
    // The balance, its ledger entry and the client's gain in one round trip.
    // The gain's insert and the prune touch different minutes, never one row.
    "WITH changed AS (UPDATE balances SET balance = balance + $1::bigint "
    "WHERE player_id = $2 AND code = $3 AND balance + $1::bigint BETWEEN 0 AND 2147483647 "
    "RETURNING balance), "
    "logged AS (INSERT INTO ledger(player_id, code, delta, balance, at_ms, reason, request_id, "
    "source, origin) SELECT $2, $3, $1::bigint, balance, $4, $5, NULLIF($6, ''), $7, $8 "
    "FROM changed), "
    "counted AS (INSERT INTO client_gains(player_id, code, minute_ms, amount) "
    "SELECT $2, $3, $9::bigint, $1::bigint FROM changed WHERE $7 = 'client' AND $1::bigint > 0 "
    "ON CONFLICT (player_id, code, minute_ms) DO UPDATE SET "
    "amount = client_gains.amount + excluded.amount), "
    "pruned AS (DELETE FROM client_gains WHERE player_id = $2 AND code = $3 "
    "AND minute_ms <= $10::bigint AND $7 = 'client' AND $1::bigint > 0 "
    "AND EXISTS (SELECT 1 FROM changed)) "
    "SELECT balance FROM changed",
};

// A statement's text parameters. Values are copied, so temporaries are fine.
class Params {
 public:
  Params& add(std::string_view text) {
    values_.emplace_back(text);
    return *this;
  }
  Params& add(int64_t number) { return add(std::to_string(number)); }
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
  explicit Rows(PGresult* result) : result_(result) {}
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
  int64_t integer(int row, int column) const {
    return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
  }
  std::string sqlstate() const {
    const char* state = result_ ? PQresultErrorField(result_, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
  }
  Error error() const {
    const char* message = result_ ? PQresultErrorMessage(result_) : "no result";
    std::string text = message && *message ? message : "postgresql error";
    while (!text.empty() && std::isspace((unsigned char)text.back())) text.pop_back();
    return make_error(errc::storage_error, text);
  }

 private:
  PGresult* result_;
};

class Connection {
 public:
  explicit Connection(PGconn* conn) : conn_(conn) {
    // "already exists, skipping" and the like are not worth a line on stderr.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  }
  ~Connection() { PQfinish(conn_); }

  Status prepare_all() {
    for (int i = 0; i < statement_count; ++i) {
      Rows rows(PQprepare(conn_, std::to_string(i).c_str(), statement_sql[i], 0, nullptr));
      if (!rows.ok()) return rows.error();
    }
    return Done{};
  }

  Rows run(Statement statement, const Params& params = {}) {
    const auto values = params.pointers();
    return noted(Rows(PQexecPrepared(conn_, std::to_string(int(statement)).c_str(),
                                     params.count(), values.data(), nullptr, nullptr, 0)));
  }
  Rows exec(const char* sql) {
    if (std::string_view(sql) == "COMMIT") committing_ = true;
    return noted(Rows(PQexec(conn_, sql)));
  }
  // One statement of a flight: a prepared one, or text without parameters.
  struct Step {
    Statement statement = statement_count;
    Params params;
    const char* sql = nullptr;
  };

  // Sends the steps together and reads their answers in order: one round trip
  // instead of one per statement. After a failing step the rest are skipped
  // (their answers fail too) and an open transaction must be rolled back.
  std::vector<Rows> flight(const std::vector<Step>& steps) {
    std::vector<Rows> out;
    if (PQenterPipelineMode(conn_) != 1) {
      for (const Step& step : steps)
        out.push_back(step.sql ? exec(step.sql) : run(step.statement, step.params));
      return out;
    }
    bool sent = true;
    for (const Step& step : steps) {
      if (step.sql && std::string_view(step.sql) == "COMMIT") committing_ = true;
      const auto values = step.params.pointers();
      const int ok = step.sql ? PQsendQueryParams(conn_, step.sql, 0, nullptr, nullptr, nullptr,
                                                  nullptr, 0)
                              : PQsendQueryPrepared(conn_, std::to_string(int(step.statement)).c_str(),
                                                    step.params.count(), values.data(), nullptr,
                                                    nullptr, 0);
      if (ok != 1) {
        sent = false;
        break;
      }
    }
    if (sent) sent = PQpipelineSync(conn_) == 1 && PQflush(conn_) == 0;
    for (size_t i = 0; i < steps.size(); ++i) {
      PGresult* result = sent ? PQgetResult(conn_) : nullptr;
      if (result)
        while (PGresult* end = PQgetResult(conn_)) PQclear(end);  // each answer ends with a null
      out.push_back(noted(Rows(result)));
    }
    if (sent) {
      while (PGresult* result = PQgetResult(conn_)) {
        const bool synced = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
        PQclear(result);
        if (synced) break;
      }
    }
    // A connection left in pipeline mode would answer nothing else: start it afresh.
    if (PQexitPipelineMode(conn_) != 1) broken_ = true;
    return out;
  }

  // The call's transaction lost a serialization conflict or a deadlock: the
  // database rolled it back whole, so running it again from the start is safe.
  bool conflicted() const { return conflicted_; }

  // Called before each use. An idle connection has nothing to read, so input
  // waiting on it means the server is saying goodbye (or closed it): open it again.
  void refresh() {
    committing_ = false;
    conflicted_ = false;
    if (PQstatus(conn_) == CONNECTION_OK && !broken_ && !closed_by_server()) return;
    reconnect();
  }
  bool reconnect() {
    broken_ = false;
    PQreset(conn_);
    return PQstatus(conn_) == CONNECTION_OK && prepare_all().ok();
  }
  // The connection broke during this call.
  bool lost() const { return PQstatus(conn_) != CONNECTION_OK || broken_; }
  // A COMMIT was sent: if the connection broke after that, whether it took is unknown.
  bool committing() const { return committing_; }
  PGconn* raw() const { return conn_; }

 private:
  bool closed_by_server() {
    pollfd waiting{PQsocket(conn_), POLLIN, 0};
    if (poll(&waiting, 1, 0) <= 0) return false;
    // Parameter reports arrive unasked too; only a dead socket counts.
    if (!PQconsumeInput(conn_) || PQstatus(conn_) != CONNECTION_OK) return true;
    char byte;
    const ssize_t peeked = recv(PQsocket(conn_), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0;
  }

  Rows noted(Rows rows) {
    if (!rows.ok()) {
      const std::string state = rows.sqlstate();
      // serialization_failure, deadlock_detected
      if (state == "40001" || state == "40P01") conflicted_ = true;
    }
    return rows;
  }

  PGconn* conn_;
  bool committing_ = false;
  bool conflicted_ = false;
  bool broken_ = false;
};

class PostgresStorage : public Storage {
 public:
  StorageStats stats() const override {
    StorageStats out;
    out.errors = errors_.load();
    out.retries = retries_.load();
    out.transactions = transactions_.load();
    out.batched = out.transactions;
    std::lock_guard lock(mutex_);
    out.queue_depth = waiting_;
    return out;
  }

  Status open(const std::string& conninfo, int connections) {
    for (int i = 0; i < connections; ++i) {
      auto conn = std::make_unique<Connection>(PQconnectdb(conninfo.c_str()));
      if (PQstatus(conn->raw()) != CONNECTION_OK)
        return make_error(errc::storage_error, "cannot connect to PostgreSQL at " +
                                                   redact_storage_url(conninfo) + ": " +
                                                   without_secret(PQerrorMessage(conn->raw()),
                                                                  conninfo));
      if (i == 0) {
        Rows rows = conn->exec("BEGIN");
        Rows created = conn->exec(schema);
        if (!created.ok()) return created.error();
        Rows committed = conn->exec("COMMIT");
        if (!committed.ok()) return committed.error();
      }
      if (Status s = conn->prepare_all(); !s) return s;
      idle_.push_back(conn.get());
      all_.push_back(std::move(conn));
    }
    return Done{};
  }

  Result<std::optional<PlayerRecord>> find_player(std::string_view custom_id) override {
    return call<std::optional<PlayerRecord>>(
        [&](Connection& c) { return find_player_on(c, custom_id); });
  }

  Result<CreatedPlayer> create_player(std::string_view custom_id, int64_t now_ms,
                                      const Balances& starting) override {
    return transaction<CreatedPlayer>([&](Connection& c) -> Result<CreatedPlayer> {
      Rows inserted = c.run(insert_player_stmt, Params().add(custom_id).add(now_ms));
      if (!inserted.ok()) return inserted.error();
      if (inserted.size() == 0) {
        auto found = find_player_on(c, custom_id);
        if (!found) return found.error();
        if (!found.value()) return make_error(errc::storage_error, "the player vanished");
        return CreatedPlayer{*found.value(), false};
      }
      PlayerRecord player{inserted.integer(0, 0), std::string(custom_id), now_ms, "", 0};
      if (Status s = ensure_on(c, player.id, starting, now_ms); !s) return s.error();
      return CreatedPlayer{player, true};
    });
  }

  Status ensure_balances(int64_t player_id, const Balances& starting, int64_t now_ms) override {
    return transaction<Done>(
        [&](Connection& c) { return ensure_on(c, player_id, starting, now_ms); });
  }

  Status set_location(int64_t player_id, std::string_view code, int64_t now_ms) override {
    return call<Done>([&](Connection& c) {
      return done(c.run(set_location_stmt, Params().add(player_id).add(code).add(now_ms)));
    });
  }

  Result<std::vector<std::string>> put_ticket(std::string_view hash, int64_t player_id,
                                              int64_t expires_ms, int64_t now_ms,
                                              size_t max_live) override {
    using Hashes = std::vector<std::string>;
    return transaction<Hashes>([&](Connection& c) -> Result<Hashes> {
      // One login per player at a time, so the count of live tickets is exact.
      if (Status s = done(c.run(lock_player_stmt, Params().add(player_id))); !s) return s.error();
      if (Status s = done(c.run(purge_tickets_stmt, Params().add(now_ms))); !s) return s.error();
      Status s = done(c.run(insert_ticket_stmt, Params().add(hash).add(player_id).add(expires_ms)));
      if (!s) return s.error();
      Rows evicted = c.run(evict_tickets_stmt, Params().add(player_id).add(int64_t(max_live)));
      if (!evicted.ok()) return evicted.error();
      Hashes out;
      for (int i = 0; i < evicted.size(); ++i) out.push_back(evicted.text(i, 0));
      return out;
    });
  }

  Result<std::optional<TicketRecord>> find_ticket(std::string_view hash, int64_t now_ms) override {
    return call<std::optional<TicketRecord>>(
        [&](Connection& c) -> Result<std::optional<TicketRecord>> {
          Rows rows = c.run(find_ticket_stmt, Params().add(hash).add(now_ms));
          if (!rows.ok()) return rows.error();
          if (rows.size() == 0) return std::optional<TicketRecord>();
          return std::optional<TicketRecord>(
              TicketRecord{rows.integer(0, 0), rows.integer(0, 1)});
        });
  }

  Status revoke_ticket(std::string_view hash) override {
    return call<Done>(
        [&](Connection& c) { return done(c.run(revoke_ticket_stmt, Params().add(hash))); });
  }

  Result<Balances> balances(int64_t player_id) override {
    return call<Balances>([&](Connection& c) -> Result<Balances> {
      Rows rows = c.run(balances_stmt, Params().add(player_id));
      if (!rows.ok()) return rows.error();
      Balances out;
      for (int i = 0; i < rows.size(); ++i) out[rows.text(i, 0)] = int32_t(rows.integer(i, 1));
      return out;
    });
  }

  // Two round trips: the row lock with everything read under it, then the
  // change with its COMMIT. A change that the balance refuses matches no row,
  // so committing it commits nothing.
  Result<ChangeReceipt> change_balance(const BalanceChange& change) override {
    return call<ChangeReceipt>([&](Connection& c) -> Result<ChangeReceipt> {
      using Step = Connection::Step;
      const bool keyed = !change.request_id.empty();
      const bool limited = change.gain_limits && change.delta > 0;
      std::vector<Step> first;
      first.push_back(Step{statement_count, {}, "BEGIN"});
      // The balance row is locked first: a concurrent copy of the same keyed
      // change waits here, then finds the first one's ledger entry.
      first.push_back(Step{lock_balance_stmt, Params().add(change.player_id).add(change.code)});
      if (keyed)
        first.push_back(
            Step{find_request_stmt, Params().add(change.player_id).add(change.request_id)});
      if (limited)
        first.push_back(Step{gain_sums_stmt, Params()
                                                 .add(window_edge(change.now_ms, hour_ms))
                                                 .add(change.player_id)
                                                 .add(change.code)
                                                 .add(window_edge(change.now_ms, day_ms))});
      std::vector<Rows> read = c.flight(first);
      auto abandon = [&](Error error) {
        c.exec("ROLLBACK");
        return error;
      };
      for (const Rows& rows : read)
        if (!rows.ok()) return abandon(rows.error());
      const Rows& locked = read[1];
      if (keyed && read[2].size() != 0) {
        const Rows& earlier = read[2];
        auto replay = replay_of(change, earlier.text(0, 0), earlier.integer(0, 1),
                                earlier.integer(0, 2));
        c.exec("ROLLBACK");
        return replay;
      }
      if (locked.size() == 0) return abandon(balance_refusal(false, change.delta));
      if (limited) {
        const Rows& sums = read.back();
        if (Status s = judge_gains(c, change, sums.integer(0, 0), sums.integer(0, 1)); !s)
          return abandon(s.error());
      }
      std::vector<Rows> written = c.flight(
          {Step{apply_change_stmt, Params()
                                       .add(change.delta)
                                       .add(change.player_id)
                                       .add(change.code)
                                       .add(change.now_ms)
                                       .add(change.reason)
                                       .add(change.request_id)
                                       .add(change.source)
                                       .add(change.origin)
                                       .add(minute_of(change.now_ms))
                                       .add(window_edge(change.now_ms, day_ms))},
           Step{statement_count, {}, "COMMIT"}});
      for (const Rows& rows : written)
        if (!rows.ok()) return abandon(rows.error());
      ++transactions_;
      if (written[0].size() == 0) return balance_refusal(true, change.delta);
      return ChangeReceipt{int32_t(written[0].integer(0, 0)), false};
    });
  }

  Result<std::vector<LedgerEntry>> ledger(int64_t player_id, size_t limit) override {
    return call<std::vector<LedgerEntry>>([&](Connection& c) -> Result<std::vector<LedgerEntry>> {
      Rows rows = c.run(ledger_list_stmt, Params().add(player_id).add(int64_t(limit)));
      if (!rows.ok()) return rows.error();
      std::vector<LedgerEntry> out;
      for (int i = 0; i < rows.size(); ++i)
        out.push_back(LedgerEntry{rows.integer(i, 0), rows.text(i, 1), rows.integer(i, 2),
                                  rows.integer(i, 3), rows.integer(i, 4), rows.text(i, 5),
                                  rows.text(i, 6), rows.text(i, 7), rows.text(i, 8)});
      return out;
    });
  }

  Result<LedgerAudit> audit_ledger() override {
    return call<LedgerAudit>([&](Connection& c) -> Result<LedgerAudit> {
      // One snapshot, so balances and ledger come from the same moment.
      if (Status s = done(c.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")); !s)
        return s.error();
      Result<LedgerAudit> audit = audit_on(c);
      c.exec("ROLLBACK");
      return audit;
    });
  }

  Result<std::vector<PlayerRecord>> players() override {
    return call<std::vector<PlayerRecord>>(
        [&](Connection& c) -> Result<std::vector<PlayerRecord>> {
          Rows rows = c.run(players_stmt);
          if (!rows.ok()) return rows.error();
          std::vector<PlayerRecord> out;
          for (int i = 0; i < rows.size(); ++i)
            out.push_back(PlayerRecord{rows.integer(i, 0), rows.text(i, 1), rows.integer(i, 2),
                                       rows.text(i, 3), rows.integer(i, 4)});
          return out;
        });
  }

  Result<StringMap> user_data(int64_t player_id, const std::vector<std::string>& keys) override {
    return call<StringMap>([&](Connection& c) -> Result<StringMap> {
      StringMap out;
      if (keys.empty()) return collect(c.run(user_data_all_stmt, Params().add(player_id)), out);
      for (const std::string& key : keys)
        if (auto r = collect(c.run(user_data_key_stmt, Params().add(player_id).add(key)), out);
            !r)
          return r;
      return out;
    });
  }

  Status update_user_data(int64_t player_id, const StringMap& set,
                          const std::vector<std::string>& remove, size_t max_keys, int64_t now_ms,
                          const UserDataGuard& guard) override {
    return transaction<Done>([&](Connection& c) -> Status {
      // One writer per player at a time, so the entry count below is exact.
      if (Status s = done(c.run(lock_player_stmt, Params().add(player_id))); !s) return s;
      if (guard) {
        StringMap current;
        std::vector<std::string> keys = remove;
        for (const auto& entry : set) keys.push_back(entry.first);
        for (const std::string& key : keys)
          if (auto r = collect(c.run(user_data_key_stmt, Params().add(player_id).add(key)),
                               current);
              !r)
            return r.error();
        if (Status s = guard(current); !s) return s;
      }
      for (const std::string& key : remove)
        if (Status s = done(c.run(user_data_delete_stmt, Params().add(player_id).add(key))); !s)
          return s;
      for (const auto& [key, value] : set) {
        Status s = done(
            c.run(user_data_upsert_stmt, Params().add(player_id).add(key).add(value).add(now_ms)));
        if (!s) return s;
      }
      Rows count = c.run(user_data_count_stmt, Params().add(player_id));
      if (!count.ok()) return count.error();
      if (size_t(count.integer(0, 0)) > max_keys) return too_many_entries(max_keys);
      return Done{};
    });
  }

  Result<StringMap> title_data(const std::vector<std::string>& keys) override {
    return call<StringMap>([&](Connection& c) -> Result<StringMap> {
      StringMap out;
      if (keys.empty()) return collect(c.run(title_all_stmt), out);
      for (const std::string& key : keys)
        if (auto r = collect(c.run(title_key_stmt, Params().add(key)), out); !r) return r;
      return out;
    });
  }

  Status set_title_data(std::string_view key, std::string_view value, int64_t now_ms) override {
    return call<Done>([&](Connection& c) {
      return done(c.run(title_upsert_stmt, Params().add(key).add(value).add(now_ms)));
    });
  }

  Result<bool> seed_title_data(const StringMap& entries, int64_t now_ms) override {
    return transaction<bool>([&](Connection& c) -> Result<bool> {
      Rows marked = c.run(mark_seeded_stmt);
      if (!marked.ok()) return marked.error();
      if (marked.size() == 0) return false;
      for (const auto& [key, value] : entries) {
        Status s = done(c.run(title_upsert_stmt, Params().add(key).add(value).add(now_ms)));
        if (!s) return s.error();
      }
      return true;
    });
  }

  Status add_event(int64_t player_id, const EventInput& event, int64_t now_ms) override {
    // In a transaction, so a connection lost before COMMIT is retried and one
    // lost during it is not: an event is never recorded twice.
    return transaction<Done>([&](Connection& c) {
      return done(c.run(add_event_stmt, Params()
                                            .add(player_id)
                                            .add(event.service)
                                            .add(event.event)
                                            .add(event.time)
                                            .add(event.payload)
                                            .add(now_ms)));
    });
  }

  Result<std::vector<EventRecord>> recent_events(size_t limit) override {
    return call<std::vector<EventRecord>>([&](Connection& c) -> Result<std::vector<EventRecord>> {
      Rows rows = c.run(recent_events_stmt, Params().add(int64_t(limit)));
      if (!rows.ok()) return rows.error();
      std::vector<EventRecord> out;
      for (int i = 0; i < rows.size(); ++i)
        out.push_back(EventRecord{
            rows.integer(i, 0), rows.text(i, 1),
            EventInput{rows.text(i, 2), rows.text(i, 3), rows.text(i, 4), rows.text(i, 5)},
            rows.integer(i, 6)});
      return out;
    });
  }

  Status probe_write(int64_t now_ms) override {
    return transaction<Done>([&](Connection& c) {
      return done(c.run(probe_stmt, Params().add(std::to_string(now_ms))));
    });
  }

 private:
  // A connection taken from the pool for one call.
  class Lease {
   public:
    explicit Lease(PostgresStorage& owner) : owner_(owner) {
      std::unique_lock lock(owner_.mutex_);
      ++owner_.waiting_;
      owner_.available_.wait(lock, [&] { return !owner_.idle_.empty(); });
      --owner_.waiting_;
      conn_ = owner_.idle_.back();
      owner_.idle_.pop_back();
      lock.unlock();
      conn_->refresh();
    }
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

  // Runs `body` on a leased connection. When the connection broke under it
  // before any COMMIT went out, nothing took effect, so it runs once more on the
  // connection opened again; after a COMMIT only the caller's retry (with its
  // idempotency key) can tell.
  //
  // At SERIALIZABLE (or on a distributed database, which runs nothing weaker) a
  // transaction may lose to a concurrent one; the database then rolled it back,
  // so it runs again after a short, growing, randomised pause.
  template <class T, class Body>
  Result<T> call(Body body) {
    Lease c(*this);
    Result<T> result = body(*c);
    for (int attempt = 1; !result.ok() && c->conflicted() && !c->lost() && attempt < max_attempts;
         ++attempt) {
      ++retries_;
      std::this_thread::sleep_for(std::chrono::microseconds(retry_pause_us(attempt)));
      c->refresh();
      result = body(*c);
    }
    if (!result.ok() && !c->lost() && result.error().code == errc::storage_error) ++errors_;
    if (result.ok() || !c->lost() || c->committing()) return result;
    if (!c->reconnect()) {
      ++errors_;
      return result;
    }
    c->refresh();
    result = body(*c);
    if (!result.ok() && result.error().code == errc::storage_error) ++errors_;
    return result;
  }

  static int64_t retry_pause_us(int attempt) {
    thread_local std::minstd_rand random(std::random_device{}());
    const int64_t most = std::min<int64_t>(100 << std::min(attempt, 10), 50'000);
    return most / 2 + int64_t(random() % uint64_t(most / 2 + 1));
  }

  template <class T, class Body>
  Result<T> transaction(Body body) {
    return call<T>([&](Connection& c) { return in_transaction<T>(c, [&] { return body(c); }); });
  }

  static Status done(const Rows& rows) {
    if (!rows.ok()) return rows.error();
    return Done{};
  }

  static Result<StringMap> collect(const Rows& rows, StringMap& out) {
    if (!rows.ok()) return rows.error();
    for (int i = 0; i < rows.size(); ++i) out[rows.text(i, 0)] = rows.text(i, 1);
    return out;
  }

  template <class T, class Body>
  Result<T> in_transaction(Connection& c, Body body) {
    if (Status s = done(c.exec("BEGIN")); !s) return s.error();
    Result<T> result = body();
    if (!result.ok()) {
      c.exec("ROLLBACK");
      return result;
    }
    if (Status s = done(c.exec("COMMIT")); !s) {
      c.exec("ROLLBACK");
      return s.error();
    }
    ++transactions_;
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

  Status ensure_on(Connection& c, int64_t player_id, const Balances& starting, int64_t now_ms) {
    for (const auto& [code, balance] : starting) {
      Rows inserted =
          c.run(ensure_balance_stmt, Params().add(player_id).add(code).add(int64_t(balance)));
      if (!inserted.ok()) return inserted.error();
      if (inserted.size() == 0 || balance == 0) continue;
      const BalanceChange start = starting_balance(player_id, code, balance, now_ms);
      if (Status s = record(c, start, balance); !s) return s;
    }
    return Done{};
  }

  static Status record(Connection& c, const BalanceChange& change, int64_t balance) {
    Status logged = done(c.run(ledger_stmt, Params()
                                                .add(change.player_id)
                                                .add(change.code)
                                                .add(change.delta)
                                                .add(balance)
                                                .add(change.now_ms)
                                                .add(change.reason)
                                                .add(change.request_id)
                                                .add(change.source)
                                                .add(change.origin)));
    if (!logged || change.source != source::client || change.delta <= 0) return logged;
    Status counted = done(c.run(count_gain_stmt, Params()
                                                     .add(change.player_id)
                                                     .add(change.code)
                                                     .add(minute_of(change.now_ms))
                                                     .add(change.delta)));
    if (!counted) return counted;
    return done(c.run(prune_gains_stmt, Params()
                                            .add(change.player_id)
                                            .add(change.code)
                                            .add(window_edge(change.now_ms, day_ms))));
  }

  // The rolling limits on what clients added in the last hour and day.
  // The rolling limits, given what the player gained in the last hour and day.
  static Status judge_gains(Connection& c, const BalanceChange& change, int64_t hour,
                            int64_t day) {
    const CurrencyPolicy& limits = *change.gain_limits;
    Status verdict = judge_gain(limits, change.code, change.delta, hour, day);
    if (verdict) return verdict;
    Error refused = verdict.error();
    for (auto [gained, most, window] : {std::tuple{hour, limits.max_gain_per_hour, hour_ms},
                                        std::tuple{day, limits.max_gain_per_day, day_ms}}) {
      if (most <= 0 || gained + change.delta <= most) continue;
      Rows leave = c.run(gains_leave_stmt, Params()
                                               .add(change.player_id)
                                               .add(change.code)
                                               .add(window_edge(change.now_ms, window))
                                               .add(gained + change.delta - most));
      if (!leave.ok()) return leave.error();
      refused.retry_after_ms = std::max(
          refused.retry_after_ms,
          leave.size() != 0 ? gains_leave_after(leave.integer(0, 0), window, change.now_ms)
                            : window);
    }
    return refused;
  }

  static Result<LedgerAudit> audit_on(Connection& c) {
    LedgerAudit audit;
    Rows counts = c.run(audit_counts_stmt);
    if (!counts.ok()) return counts.error();
    audit.players = counts.integer(0, 0);
    audit.balances = counts.integer(0, 1);
    audit.entries = counts.integer(0, 2);
    Rows rows = c.run(audit_mismatches_stmt);
    if (!rows.ok()) return rows.error();
    for (int i = 0; i < rows.size(); ++i)
      audit.mismatches.push_back(LedgerMismatch{rows.text(i, 0), rows.text(i, 1),
                                                rows.integer(i, 2), rows.integer(i, 3),
                                                rows.integer(i, 4) != 0});
    return audit;
  }

  // libpq's own messages may quote parts of the address they could not read.
  static std::string without_secret(std::string message, const std::string& conninfo) {
    const std::string redacted = redact_storage_url(conninfo);
    if (redacted == conninfo) return message;
    // Hide every word of the address that the redacted form no longer holds.
    std::vector<std::string> words;
    std::string word;
    for (char ch : conninfo + " ") {
      if (std::isalnum((unsigned char)ch) || ch == '_' || ch == '-' || ch == '.' || ch == '%') {
        word += ch;
      } else {
        if (word.size() >= 3 && redacted.find(word) == std::string::npos) words.push_back(word);
        word.clear();
      }
    }
    for (const std::string& secret : words)
      for (auto at = message.find(secret); at != std::string::npos;
           at = message.find(secret, at + 3))
        message.replace(at, secret.size(), "***");
    return message;
  }

  mutable std::mutex mutex_;
  static constexpr int max_attempts = 20;

  std::condition_variable available_;
  std::vector<Connection*> idle_;
  std::vector<std::unique_ptr<Connection>> all_;
  int64_t waiting_ = 0;  // callers waiting for a connection
  std::atomic<uint64_t> errors_{0}, retries_{0}, transactions_{0};
};

}  // namespace

Result<std::unique_ptr<Storage>> open_postgres_storage(const std::string& conninfo,
                                                       int connections) {
  auto storage = std::make_unique<PostgresStorage>();
  if (Status s = storage->open(conninfo, connections < 1 ? 1 : connections); !s) return s.error();
  return std::unique_ptr<Storage>(std::move(storage));
}

}  // namespace backend
