// Storage on one SQLite file: WAL journal, a busy timeout so several processes
// may share it, prepared statements only. One writer at a time owns the
// connection and runs the calls waiting in the queue together, each in its own
// savepoint of one transaction, so one commit (and one fsync) carries many
// players' changes. The writer is a thread of its own, or a caller that found
// nobody writing (which spares it two thread switches, the whole cost of a
// lone call); every caller hears its answer only once that commit is on disk.
// The fsync and most of each checkpoint run on threads of their own, so the
// writer seldom waits for the disk.
//
// The write-ahead log is kept bounded: a checkpoint thread copies it back into
// the database once it holds checkpoint_pages, and once it holds restart_pages
// the writer finishes that copy itself between two batches, so the next batch
// starts the log from its beginning again (under sustained load no moment ever
// comes when the log is fully copied by itself). After a quiet spell the log is
// truncated to nothing.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "backend/storage.h"
#include "storage_rules.h"

namespace backend {

namespace {

// Stamps the opening balances written by an upgrade. The calls of the storage interface take their
// time from the caller as now_ms instead.
int64_t system_clock_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A key that is both set and removed appears twice; that only costs a second read, since the rows
// are gathered in a map.
std::vector<std::string> touched_keys(const StringMap& set,
                                      const std::vector<std::string>& remove) {
  std::vector<std::string> keys = remove;
  for (const auto& entry : set) keys.push_back(entry.first);
  return keys;
}

// Run at each open, so every statement has to tolerate what already exists. IF NOT EXISTS adds no
// columns to an existing table: a new column needs an entry in the upgrade as well. The CHECK on
// balances backs up the range test in the balance updates. In codes, expires_ms 0 marks a code
// that does not expire.
const char* const schema = R"sql(
CREATE TABLE IF NOT EXISTS players(
  id INTEGER PRIMARY KEY,
  custom_id TEXT NOT NULL UNIQUE,
  created_ms INTEGER NOT NULL,
  country_code TEXT NOT NULL DEFAULT '',
  location_ms INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS balances(
  player_id INTEGER NOT NULL REFERENCES players(id),
  code TEXT NOT NULL,
  balance INTEGER NOT NULL CHECK (balance BETWEEN 0 AND 2147483647),
  PRIMARY KEY (player_id, code));
CREATE TABLE IF NOT EXISTS ledger(
  id INTEGER PRIMARY KEY,
  player_id INTEGER NOT NULL,
  code TEXT NOT NULL,
  delta INTEGER NOT NULL,
  balance INTEGER NOT NULL,
  at_ms INTEGER NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  request_id TEXT,
  source TEXT NOT NULL DEFAULT 'client',
  origin TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS tickets(
  hash TEXT PRIMARY KEY,
  player_id INTEGER NOT NULL REFERENCES players(id),
  expires_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS tickets_by_expiry ON tickets(expires_ms);
CREATE TABLE IF NOT EXISTS user_data(
  player_id INTEGER NOT NULL REFERENCES players(id),
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  updated_ms INTEGER NOT NULL,
  PRIMARY KEY (player_id, key));
CREATE TABLE IF NOT EXISTS title_data(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS events(
  id INTEGER PRIMARY KEY,
  player_id INTEGER NOT NULL,
  service TEXT NOT NULL,
  event TEXT NOT NULL,
  event_time TEXT NOT NULL,
  payload TEXT NOT NULL,
  received_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS meta(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS client_gains(
  player_id INTEGER NOT NULL,
  code TEXT NOT NULL,
  minute_ms INTEGER NOT NULL,
  amount INTEGER NOT NULL,
  PRIMARY KEY (player_id, code, minute_ms));
CREATE TABLE IF NOT EXISTS items(
  player_id INTEGER NOT NULL REFERENCES players(id),
  kind TEXT NOT NULL,
  idx INTEGER NOT NULL,
  price INTEGER NOT NULL,
  code TEXT NOT NULL,
  balance_after INTEGER NOT NULL,
  request_id TEXT NOT NULL,
  at_ms INTEGER NOT NULL,
  PRIMARY KEY (player_id, kind, idx));
CREATE UNIQUE INDEX IF NOT EXISTS items_by_request ON items(player_id, request_id);
CREATE TABLE IF NOT EXISTS links(
  custom_id TEXT PRIMARY KEY,
  player_id INTEGER NOT NULL REFERENCES players(id),
  linked_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS links_by_player ON links(player_id);
CREATE TABLE IF NOT EXISTS codes(
  hash TEXT PRIMARY KEY,
  player_id INTEGER NOT NULL REFERENCES players(id),
  kind TEXT NOT NULL,
  expires_ms INTEGER NOT NULL,
  used_by TEXT NOT NULL DEFAULT '',
  created_ms INTEGER NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS codes_by_player ON codes(player_id, kind);
CREATE TABLE IF NOT EXISTS account_events(
  id INTEGER PRIMARY KEY,
  player_id INTEGER NOT NULL,
  at_ms INTEGER NOT NULL,
  action TEXT NOT NULL,
  custom_id TEXT NOT NULL DEFAULT '',
  origin TEXT NOT NULL DEFAULT '',
  detail TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS account_events_by_player ON account_events(player_id, id);
CREATE TABLE IF NOT EXISTS event_usage(
  player_id INTEGER NOT NULL,
  day INTEGER NOT NULL,
  bytes INTEGER NOT NULL,
  PRIMARY KEY (player_id, day));
)sql";

// Before devices could be linked, an account's only way in was its own custom
// identifier; every older account gets that as its link, once.
const char* const links_from_players =
    "INSERT INTO links(custom_id, player_id, linked_ms) SELECT custom_id, id, created_ms "
    "FROM players WHERE true ON CONFLICT(custom_id) DO NOTHING";

// Columns the ledger gained after its first version, added to older files.
const char* const ledger_columns[][2] = {
    {"reason", "TEXT NOT NULL DEFAULT ''"},
    {"request_id", "TEXT"},
    {"source", "TEXT NOT NULL DEFAULT 'client'"},
    {"origin", "TEXT NOT NULL DEFAULT ''"},
};

// Kept apart from the schema because ledger_by_request needs the request_id column, which an older
// file only has once upgrade() has added it. The unique index lets any number of rows have a NULL
// request_id, so changes without a key do not collide.
const char* const indexes = R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS ledger_by_request ON ledger(player_id, request_id);
CREATE INDEX IF NOT EXISTS tickets_by_player ON tickets(player_id, expires_ms);
)sql";

// The first ledger kept no starting balances, so an older file's balances sum
// short of their ledger by exactly those; one entry per balance makes up the
// difference, once.
const char* const opening_balances = R"sql(
INSERT INTO ledger(player_id, code, delta, balance, at_ms, reason, source, origin)
SELECT b.player_id, b.code, b.balance - COALESCE(l.total, 0), b.balance, ?,
       'opening balance', 'system', 'ledger upgrade'
FROM balances b LEFT JOIN (SELECT player_id, code, SUM(delta) AS total FROM ledger
                           GROUP BY player_id, code) l
  ON l.player_id = b.player_id AND l.code = b.code
WHERE b.balance != COALESCE(l.total, 0)
)sql";

// What clients added in the minutes that overlap the last hour and day.
const char* const gain_sums =
    "SELECT COALESCE(SUM(CASE WHEN minute_ms > ?1 THEN amount END), 0), COALESCE(SUM(amount), 0) "
    "FROM client_gains WHERE player_id = ?2 AND code = ?3 AND minute_ms > ?4";

// The minute whose gains, with those before it, add up to `excess`.
const char* const gains_leave_at =
    "SELECT minute_ms FROM (SELECT minute_ms, SUM(amount) OVER (ORDER BY minute_ms) AS running "
    "FROM client_gains WHERE player_id = ?1 AND code = ?2 AND minute_ms > ?3) "
    "WHERE running >= ?4 ORDER BY minute_ms LIMIT 1";

// Two halves stand in for a full outer join: balances whose ledger sum differs, then ledger sums
// other than zero that have no balance row. The last column is 1 in the first half and 0 in the
// second, telling a wrong balance from a missing one. A ledger player with no players row is shown
// as '#' and its id.
const char* const audit_mismatches = R"sql(
WITH sums AS (SELECT player_id, code, SUM(delta) AS total FROM ledger GROUP BY player_id, code)
SELECT p.custom_id, b.code, b.balance, COALESCE(s.total, 0), 1
FROM balances b JOIN players p ON p.id = b.player_id
LEFT JOIN sums s ON s.player_id = b.player_id AND s.code = b.code
WHERE b.balance != COALESCE(s.total, 0)
UNION ALL
SELECT COALESCE(p.custom_id, '#' || s.player_id), s.code, 0, s.total, 0
FROM sums s LEFT JOIN balances b ON b.player_id = s.player_id AND b.code = s.code
LEFT JOIN players p ON p.id = s.player_id
WHERE b.player_id IS NULL AND s.total != 0
)sql";

// One prepared statement in use: bound on creation, reset when done.
class Query {
 public:
  // Refers to a statement shared through the cache, so pass it by reference: a copy would reset
  // the statement when destroyed. For the same reason two live queries must not use the same SQL
  // literal.
  Query(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Query() {
    // Without the reset, an INSERT or UPDATE with RETURNING that was stepped only to its row would
    // still be running, and COMMIT would fail while it is.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // Parameters are numbered from 1 and filled in call order. For SQL written with ?1, ?2 and so
  // on, the order of the binds must follow those numbers, not the places where they appear in the
  // text.
  Query& bind(int64_t value) {
    sqlite3_bind_int64(stmt_, ++index_, value);
    return *this;
  }
  Query& bind(std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the text need not outlive this
    // call; temporaries such as the result of std::to_string can be bound.
    sqlite3_bind_text(stmt_, ++index_, text.data(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(stmt_); }
  int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
  // A NULL column reads as an empty string. The text is fetched before its length, the order
  // SQLite asks for, as fetching may convert the value and change its size. Using the length keeps
  // any zero bytes inside the text.
  std::string text(int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return bytes ? std::string(bytes, size_t(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  // The message belongs to the last call on the connection, so take the error before running
  // another statement.
  Error error() const { return make_error(errc::storage_error, sqlite3_errmsg(db_)); }

  // Hands this query to `row` at each row the statement gives.
  template <class Each>
  Status each(Each&& row) {
    int rc;
    while ((rc = step()) == SQLITE_ROW) row(*this);
    // Any code other than SQLITE_DONE ends the loop too, so rows already handed out may be only
    // part of the answer. Callers must drop them when this fails, as rows() does.
    if (rc != SQLITE_DONE) return error();
    return Done{};
  }
  // Every row, each as `make` reads it from this query.
  template <class Make>
  auto rows(Make&& make) -> Result<std::vector<decltype(make(*this))>> {
    std::vector<decltype(make(*this))> out;
    if (Status s = each([&](Query& q) { out.push_back(make(q)); }); !s) return s.error();
    return out;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int index_ = 0;
};

// A call waiting for the writer, and its answer once the batch is committed.
class Job {
 public:
  virtual ~Job() = default;
  // Runs inside the batch's transaction; false when the call failed (its
  // savepoint is then rolled back).
  virtual bool run() = 0;
  // The batch did not commit: a success is no longer one.
  virtual void fail(const Error& error) = 0;
  // Tells faults of the storage from ordinary refusals such as a balance too low; only the faults
  // are added to the error count.
  virtual bool storage_failure() const = 0;

  void finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
};

// Carries a typed result through the untyped queue. The body is held by reference, which works
// because call() keeps both the body and the job alive until the answer has come.
template <class T, class Body>
class CallJob : public Job {
 public:
  explicit CallJob(Body& body) : body_(body) {}
  bool run() override {
    // An exception must not leave the batch: it would unwind through the writer and strand the
    // other callers. It becomes an ordinary failure, so run_batch rolls back this call's savepoint
    // only.
    try {
      result_.emplace(body_());
    } catch (const std::exception& e) {
      result_.emplace(make_error(errc::internal, std::string("storage call failed: ") + e.what()));
    }
    return result_->ok();
  }
  void fail(const Error& error) override {
    // A call that had already failed keeps its own error, which tells its caller more than the
    // batch's. A call that never ran has no result yet and takes this one.
    if (!result_ || result_->ok()) result_.emplace(error);
  }
  bool storage_failure() const override {
    return result_ && !result_->ok() && result_->error().code == errc::storage_error;
  }
  // Moves the result out, so it may be called once only, and only after wait() has returned.
  Result<T> take() { return std::move(*result_); }

 private:
  Body& body_;
  std::optional<Result<T>> result_;
};

// Calls from any thread become jobs in one queue, and whoever holds writing_ runs them on the
// single connection. Names ending in _locked mark helpers that expect to run inside such a job;
// they use the connection directly and must not go through call(), which would wait for the very
// batch they are part of.
class SqliteStorage : public Storage {
 public:
  // The order matters. The writer goes first, since its batches feed the sync thread and wake the
  // checkpoint thread; the sync thread next, answering what is left before its file is closed;
  // then the checkpoint thread. It also copes with an open() that stopped halfway, where some
  // threads and handles do not exist.
  ~SqliteStorage() override {
    {
      std::lock_guard lock(queue_mutex_);
      stopping_ = true;
    }
    queue_wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    {
      std::lock_guard lock(sync_mutex_);
      sync_stop_ = true;
    }
    sync_wake_.notify_all();
    if (syncer_.joinable()) syncer_.join();
    if (journal_fd_ >= 0) ::close(journal_fd_);
    {
      std::lock_guard lock(checkpoint_mutex_);
      checkpoint_stop_ = true;
    }
    checkpoint_wake_.notify_all();
    if (checkpointer_.joinable()) checkpointer_.join();
    if (checkpoint_db_) sqlite3_close(checkpoint_db_);
    // Statements must be finalized first: sqlite3_close refuses to close a connection that still
    // has some.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    if (db_) sqlite3_close(db_);
  }

  // Does not go through the queue, so it answers even while the writer is stuck or busy. The
  // figures are read one after another and need not belong to the same instant.
  StorageStats stats() const override {
    StorageStats out;
    out.errors = errors_.load();
    out.transactions = transactions_.load();
    out.batched = batched_.load();
    out.journal_bytes = file_bytes(path_ + "-wal");
    out.database_bytes = file_bytes(path_);
    std::lock_guard lock(queue_mutex_);
    out.queue_depth = int64_t(queue_.size());
    return out;
  }

  // Runs once, before the storage is shared. On failure it returns at once and leaves whatever was
  // opened to the destructor.
  Status open(const std::string& path, SqliteDurability durability) {
    path_ = path;
    // NOMUTEX leaves out SQLite's own lock around the connection, so two threads must not use db_
    // at the same time. The writing_ flag sees to that once calls are accepted.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      Error error =
          make_error(errc::storage_error, std::string("cannot open ") + path + ": " +
                                              (db_ ? sqlite3_errmsg(db_) : "out of memory"));
      return error;
    }
    // Another process holding the write lock is waited for up to 5 seconds before a statement
    // fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    // Durable: an answered change survives a power cut. The journal is synced
    // by a thread of our own (see sync_loop) rather than inside COMMIT, so the
    // writer runs the next batch while the last one reaches the disk; NORMAL
    // only drops SQLite's own sync at commit (checkpoints still sync). Where the
    // journal file cannot be opened for that, SQLite syncs at every commit (FULL).
    // The game on a player's device needs to survive a crash of the process only.
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
      if (Status s = exec(pragma); !s) return s;
    }
    if (Status s = exec(schema); !s) return s;
    // Takes the write lock before looking at the file, so when two processes open an old file
    // together, the second waits and then finds the upgrade already done.
    if (Status s = exec("BEGIN IMMEDIATE"); !s) return s;
    if (Status s = upgrade(); !s) {
      exec("ROLLBACK");
      return s;
    }
    if (Status s = exec("COMMIT"); !s) {
      exec("ROLLBACK");
      return s;
    }
    if (Status s = start_checkpointer(path); !s) return s;
    // checkpoint_db_ is set only for a database with a file of its own; without one there is no
    // journal to sync.
    if (durability == SqliteDurability::full && checkpoint_db_) {
      // Opened without O_CREAT: the journal must be the one SQLite already uses. The descriptor is
      // kept for the life of the storage, so a sync needs no lookup by name.
      journal_fd_ = ::open((path + "-wal").c_str(), O_RDWR | O_CLOEXEC);
      if (journal_fd_ >= 0)
        syncer_ = std::thread([this] { sync_loop(); });
      else if (Status s = exec("PRAGMA synchronous=FULL"); !s)
        return s;
    } else if (durability == SqliteDurability::full) {
      if (Status s = exec("PRAGMA synchronous=FULL"); !s) return s;  // no file to sync
    }
    // Started last, so the statements above have the connection to themselves. run_batch looks at
    // syncer_ without a lock, which also relies on it being set before this point.
    writer_ = std::thread([this] { write_loop(); });
    return Done{};
  }

  Result<std::optional<PlayerRecord>> find_player(std::string_view custom_id) override {
    return call<std::optional<PlayerRecord>>(
        [&]() -> Result<std::optional<PlayerRecord>> { return find_player_locked(custom_id); });
  }

  // Makes an account only when the identifier has neither a link nor an account it once made. The
  // player, its link and its starting balances share one savepoint, so a failure leaves no player
  // without coins behind.
  Result<CreatedPlayer> create_player(std::string_view custom_id, int64_t now_ms,
                                      const Balances& starting) override {
    return call<CreatedPlayer>([&]() -> Result<CreatedPlayer> {
      return in_transaction<CreatedPlayer>([&]() -> Result<CreatedPlayer> {
        auto found = find_player_locked(custom_id);
        if (!found) return found.error();
        // The flag is false: this account was not made by the present call. Running the lookup and
        // the insert in the same job keeps two simultaneous logins from both trying to create the
        // player.
        if (found.value()) return CreatedPlayer{*found.value(), false};
        // A device that was unlinked, or that joined another account, still has a players row
        // under its identifier. That column is unique, so an insert would fail; the device is
        // linked back to that account instead.
        Query made = query(
            "SELECT id, custom_id, created_ms, country_code, location_ms FROM players "
            "WHERE custom_id = ?");
        made.bind(custom_id);
        auto own = player_row(made);
        if (!own) return own.error();
        if (own.value()) {
          const PlayerRecord& player = *own.value();
          if (Status s = link_locked(player.id, custom_id, now_ms); !s) return s.error();
          if (Status s = add_account_event(player.id, now_ms, "link", custom_id, "login",
                                           "back to the account it made");
              !s)
            return s.error();
          return CreatedPlayer{player, false};
        }
        Query insert =
            query("INSERT INTO players(custom_id, created_ms) VALUES (?, ?) RETURNING id");
        insert.bind(custom_id).bind(now_ms);
        if (insert.step() != SQLITE_ROW) return insert.error();
        PlayerRecord player{insert.integer(0), std::string(custom_id), now_ms, "", 0};
        if (Status s = link_locked(player.id, custom_id, now_ms); !s) return s.error();
        if (Status s = ensure_locked(player.id, starting, now_ms); !s) return s.error();
        return CreatedPlayer{player, true};
      });
    });
  }

  // Gives an existing player the currencies it lacks, for instance one added to the title later;
  // balances already there stay as they are.
  Status ensure_balances(int64_t player_id, const Balances& starting, int64_t now_ms) override {
    return call<Done>([&]() -> Result<Done> {
      return in_transaction<Done>([&] { return ensure_locked(player_id, starting, now_ms); });
    });
  }

  Status set_location(int64_t player_id, std::string_view code, int64_t now_ms) override {
    return call<Done>([&]() -> Result<Done> {
      Query update = query("UPDATE players SET country_code = ?, location_ms = ? WHERE id = ?");
      update.bind(code).bind(now_ms).bind(player_id);
      return done(update);
    });
  }

  // Returns the hashes of the player's tickets that were evicted to stay within max_live. Tickets
  // purged for their age are not reported.
  Result<std::vector<std::string>> put_ticket(std::string_view hash, int64_t player_id,
                                              int64_t expires_ms, int64_t now_ms,
                                              size_t max_live) override {
    return call<std::vector<std::string>>([&]() -> Result<std::vector<std::string>> {
      using Hashes = std::vector<std::string>;
      return in_transaction<Hashes>([&]() -> Result<Hashes> {
        Query purge = query("DELETE FROM tickets WHERE expires_ms <= ?");
        purge.bind(now_ms);
        if (Status s = done(purge); !s) return s.error();
        Query insert = query("INSERT INTO tickets(hash, player_id, expires_ms) VALUES (?, ?, ?)");
        insert.bind(hash).bind(player_id).bind(expires_ms);
        if (Status s = done(insert); !s) return s.error();
        // LIMIT -1 means no limit, so this deletes everything after the first max_live tickets,
        // those that expire last. With max_live 3 and four tickets, the one that expires soonest
        // goes. On equal expiry the row inserted later is kept, which protects the new ticket
        // among its equals.
        Query evict = query(
            "DELETE FROM tickets WHERE hash IN (SELECT hash FROM tickets WHERE player_id = ? "
            "ORDER BY expires_ms DESC, rowid DESC LIMIT -1 OFFSET ?) RETURNING hash");
        evict.bind(player_id).bind(int64_t(max_live));
        return evict.rows([](Query& row) { return row.text(0); });
      });
    });
  }

  Status revoke_ticket(std::string_view hash) override {
    return call<Done>([&]() -> Result<Done> {
      Query erase = query("DELETE FROM tickets WHERE hash = ?");
      erase.bind(hash);
      return done(erase);
    });
  }

  Result<std::optional<TicketRecord>> find_ticket(std::string_view hash, int64_t now_ms) override {
    return call<std::optional<TicketRecord>>([&]() -> Result<std::optional<TicketRecord>> {
      // A ticket whose expires_ms equals now_ms is already dead, which agrees with the <= of the
      // purge in put_ticket.
      Query select =
          query("SELECT player_id, expires_ms FROM tickets WHERE hash = ? AND expires_ms > ?");
      select.bind(hash).bind(now_ms);
      const int rc = select.step();
      if (rc == SQLITE_ROW)
        return std::optional<TicketRecord>(TicketRecord{select.integer(0), select.integer(1)});
      if (rc == SQLITE_DONE) return std::optional<TicketRecord>();
      return select.error();
    });
  }

  Result<Balances> balances(int64_t player_id) override {
    return call<Balances>([&]() -> Result<Balances> {
      Query select = query("SELECT code, balance FROM balances WHERE player_id = ?");
      select.bind(player_id);
      Balances out;
      if (Status s = select.each([&](Query& row) { out[row.text(0)] = int32_t(row.integer(1)); });
          !s)
        return s.error();
      return out;
    });
  }

  // Looks for the key first, then judges the gain limits, then changes the balance and writes its
  // ledger entry. An error at any step undoes the steps before it, so balance and ledger move
  // together.
  Result<ChangeReceipt> change_balance(const BalanceChange& change) override {
    return call<ChangeReceipt>([&]() -> Result<ChangeReceipt> {
      return in_transaction<ChangeReceipt>([&]() -> Result<ChangeReceipt> {
        // A change without a key cannot be recognized as a retry and is applied each time it is
        // sent.
        if (!change.request_id.empty()) {
          Query earlier = query(
              "SELECT code, delta, balance FROM ledger WHERE player_id = ? AND request_id = ?");
          earlier.bind(change.player_id).bind(change.request_id);
          const int rc = earlier.step();
          if (rc == SQLITE_ROW)
            return replay_of(change, earlier.text(0), earlier.integer(1), earlier.integer(2));
          if (rc != SQLITE_DONE) return earlier.error();
        }
        if (change.gain_limits && change.delta > 0)
          if (Status s = check_gains(change); !s) return s.error();
        // Test and change are one statement. A balance of 5 with a delta of -7 would be -2, so no
        // row matches and nothing changes; the step then gives SQLITE_DONE, and refusal() finds
        // out why.
        Query update = query(
            "UPDATE balances SET balance = balance + ?1 WHERE player_id = ?2 AND code = ?3 "
            "AND balance + ?1 BETWEEN 0 AND 2147483647 RETURNING balance");
        update.bind(change.delta).bind(change.player_id).bind(change.code);
        const int rc = update.step();
        if (rc != SQLITE_ROW) {
          if (rc != SQLITE_DONE) return update.error();
          return refusal(change.player_id, change.code, change.delta);
        }
        const int64_t balance = update.integer(0);
        if (Status s = record(change, balance); !s) return s.error();
        return ChangeReceipt{int32_t(balance), false};
      });
    });
  }

  Result<std::vector<LedgerEntry>> ledger(int64_t player_id, size_t limit) override {
    return call<std::vector<LedgerEntry>>([&]() -> Result<std::vector<LedgerEntry>> {
      // The inner query picks the newest entries and the outer one puts them back in order: with a
      // limit of 2, ids 4, 7 and 9 give 7 then 9.
      Query select = query(
          "SELECT id, code, delta, balance, at_ms, reason, COALESCE(request_id, ''), source, "
          "origin "
          "FROM (SELECT * FROM ledger WHERE player_id = ? ORDER BY id DESC LIMIT ?) ORDER BY id");
      select.bind(player_id).bind(int64_t(limit));
      return select.rows([](Query& row) {
        return LedgerEntry{row.integer(0), row.text(1),    row.integer(2),
                           row.integer(3), row.integer(4), row.text(5),
                           row.text(6),    row.text(7),    row.text(8)};
      });
    });
  }

  Result<LedgerAudit> audit_ledger() override {
    return call<LedgerAudit>([&]() -> Result<LedgerAudit> {
      // Inside the writer's transaction: balances and ledger from the same moment.
      return audit_locked();
    });
  }

  Result<std::vector<PlayerRecord>> players() override {
    return call<std::vector<PlayerRecord>>([&]() -> Result<std::vector<PlayerRecord>> {
      Query select = query(
          "SELECT id, custom_id, created_ms, country_code, location_ms FROM players ORDER BY id");
      return select.rows([](Query& row) {
        return PlayerRecord{row.integer(0), row.text(1), row.integer(2), row.text(3),
                            row.integer(4)};
      });
    });
  }

  Result<StringMap> user_data(int64_t player_id, const std::vector<std::string>& keys) override {
    return call<StringMap>([&]() -> Result<StringMap> {
      StringMap out;
      // No keys means all of the player's data. A key that is asked for but not stored is simply
      // absent from the map; that is no error.
      if (keys.empty()) {
        Query select = query("SELECT key, value FROM user_data WHERE player_id = ?");
        select.bind(player_id);
        return collect(select, out);
      }
      for (const std::string& key : keys) {
        Query select = query("SELECT key, value FROM user_data WHERE player_id = ? AND key = ?");
        select.bind(player_id).bind(key);
        if (auto r = collect(select, out); !r) return r;
      }
      return out;
    });
  }

  // The guard, the removals, the writes and the budget are one unit: whichever refuses, the
  // player's data stays as it was.
  Status update_user_data(int64_t player_id, const StringMap& set,
                          const std::vector<std::string>& remove, const UserDataBudget& budget,
                          int64_t now_ms, const UserDataGuard& guard) override {
    return call<Done>([&]() -> Result<Done> {
      return in_transaction<Done>([&]() -> Status {
        // The guard sees the stored values of the keys this update touches, and no others. It runs
        // while the writer holds the connection, so it must not call the storage: such a call
        // would wait for a batch that cannot end.
        if (guard) {
          StringMap current;
          for (const std::string& key : touched_keys(set, remove)) {
            Query select =
                query("SELECT key, value FROM user_data WHERE player_id = ? AND key = ?");
            select.bind(player_id).bind(key);
            if (auto r = collect(select, current); !r) return r.error();
          }
          if (Status s = guard(current); !s) return s;
        }
        // Removals come first, so a key that is both removed and set ends up with its new value.
        for (const std::string& key : remove) {
          Query erase = query("DELETE FROM user_data WHERE player_id = ? AND key = ?");
          erase.bind(player_id).bind(key);
          if (Status s = done(erase); !s) return s;
        }
        for (const auto& [key, value] : set) {
          Query upsert = query(
              "INSERT INTO user_data(player_id, key, value, updated_ms) VALUES (?, ?, ?, ?) "
              "ON CONFLICT(player_id, key) DO UPDATE SET value = excluded.value, "
              "updated_ms = excluded.updated_ms");
          upsert.bind(player_id).bind(key).bind(value).bind(now_ms);
          if (Status s = done(upsert); !s) return s;
        }
        // Judged on the rows as they now stand, after removals and writes, so an update may free
        // space and use it in one go.
        return user_data_fits(player_id, budget);
      });
    });
  }

  Status user_data_fits(int64_t player_id, const UserDataBudget& budget) {
    // The casts make length() count bytes; on text it counts characters. A key 'abc' with the
    // value 'é' in UTF-8 counts 3 + 2 = 5 bytes.
    Query count = query(
        "SELECT count(*), COALESCE(SUM(length(CAST(key AS BLOB)) + "
        "length(CAST(value AS BLOB))), 0) FROM user_data WHERE player_id = ?");
    count.bind(player_id);
    if (count.step() != SQLITE_ROW) return count.error();
    return judge_user_data_size(budget, count.integer(0), count.integer(1));
  }

  Result<StringMap> title_data(const std::vector<std::string>& keys) override {
    return call<StringMap>([&]() -> Result<StringMap> {
      StringMap out;
      // As with user data, an empty list asks for everything and unknown keys are left out.
      // Service::shop_prices relies on the latter to fall back to the shipped prices.
      if (keys.empty()) {
        Query select = query("SELECT key, value FROM title_data");
        return collect(select, out);
      }
      for (const std::string& key : keys) {
        Query select = query("SELECT key, value FROM title_data WHERE key = ?");
        select.bind(key);
        if (auto r = collect(select, out); !r) return r;
      }
      return out;
    });
  }

  Status set_title_data(std::string_view key, std::string_view value, int64_t now_ms) override {
    return call<Done>([&]() -> Result<Done> { return set_title_locked(key, value, now_ms); });
  }

  // Seeds at most once in the life of the file, and tells whether it did so now. Entries edited or
  // deleted afterwards are not brought back by a later start.
  Result<bool> seed_title_data(const StringMap& entries, int64_t now_ms) override {
    return call<bool>([&]() -> Result<bool> {
      return in_transaction<bool>([&]() -> Result<bool> {
        Query mark = query(
            "INSERT INTO meta(key, value) VALUES ('title_seeded', '1') "
            "ON CONFLICT(key) DO NOTHING");
        if (Status s = done(mark); !s) return s.error();
        // The insert changes no row when the mark exists. This has to be read right after that
        // statement, as the next write replaces the count. Should an entry below fail, the mark is
        // rolled back with it and seeding can be tried again.
        if (sqlite3_changes(db_) == 0) return false;
        for (const auto& [key, value] : entries)
          if (Status s = set_title_locked(key, value, now_ms); !s) return s.error();
        return true;
      });
    });
  }

  Status add_event(int64_t player_id, const EventInput& event, int64_t now_ms,
                   int64_t bytes_per_day) override {
    return call<Done>([&]() -> Result<Done> {
      if (bytes_per_day > 0) {
        const int64_t day = now_ms / day_ms;
        // Adds the event to the day's count first and compares afterwards. With a budget of 100
        // and 90 used, an event of 20 makes 110 and is refused; the error rolls back the
        // savepoint, so the count is 90 again and a smaller event still fits. Reaching exactly 100
        // is allowed.
        Query count = query(
            "INSERT INTO event_usage(player_id, day, bytes) VALUES (?, ?, ?) "
            "ON CONFLICT(player_id, day) DO UPDATE SET bytes = event_usage.bytes + excluded.bytes "
            "RETURNING bytes");
        count.bind(player_id).bind(day).bind(event_bytes(event));
        if (count.step() != SQLITE_ROW) return count.error();
        if (count.integer(0) > bytes_per_day) return event_budget_reached(bytes_per_day, now_ms);
        // The counts of earlier days are no longer compared with anything, so they go as soon as
        // the player sends an event on a later day.
        Query prune = query("DELETE FROM event_usage WHERE player_id = ? AND day < ?");
        prune.bind(player_id).bind(day);
        if (Status s = done(prune); !s) return s.error();
      }
      Query insert = query(
          "INSERT INTO events(player_id, service, event, event_time, payload, received_ms) "
          "VALUES (?, ?, ?, ?, ?, ?)");
      insert.bind(player_id)
          .bind(event.service)
          .bind(event.event)
          .bind(event.time)
          .bind(event.payload)
          .bind(now_ms);
      return done(insert);
    });
  }

  // Unlike update_user_data, the new values are computed from the stored ones inside the
  // transaction, so no other change can come between the read and the write. An error from merge
  // leaves the data untouched.
  Status merge_user_data(int64_t player_id, const std::vector<std::string>& keys,
                         const UserDataBudget& budget, int64_t now_ms,
                         const UserDataMerge& merge) override {
    return call<Done>([&]() -> Result<Done> {
      StringMap current;
      for (const std::string& key : keys) {
        Query select = query("SELECT key, value FROM user_data WHERE player_id = ? AND key = ?");
        select.bind(player_id).bind(key);
        if (auto r = collect(select, current); !r) return r.error();
      }
      // Runs on whichever thread is writing, while that thread holds the connection: it must be
      // quick and must not call the storage.
      auto merged = merge(current);
      if (!merged) return merged.error();
      for (const auto& [key, value] : merged.value()) {
        Query upsert = query(
            "INSERT INTO user_data(player_id, key, value, updated_ms) VALUES (?, ?, ?, ?) "
            "ON CONFLICT(player_id, key) DO UPDATE SET value = excluded.value, "
            "updated_ms = excluded.updated_ms");
        upsert.bind(player_id).bind(key).bind(value).bind(now_ms);
        if (Status s = done(upsert); !s) return s;
      }
      // Nothing was written, so the budget is not asked. A player already over a lowered budget
      // can still send a save that changes nothing.
      if (merged.value().empty()) return Done{};
      return user_data_fits(player_id, budget);
    });
  }

  // The checks run from the most specific answer to the least: a retry of this purchase, a key
  // spent on another change, an item already owned, then the payment. The payment and the item
  // share the call's savepoint, so neither can remain without the other.
  Result<PurchaseReceipt> purchase_item(const ItemPurchase& p) override {
    return call<PurchaseReceipt>([&]() -> Result<PurchaseReceipt> {
      {
        // Must come before the ownership test, or a retry of a successful purchase would be
        // refused because the player owns the item. The balance handed on is the one stored with
        // that purchase, not today's.
        Query earlier = query(
            "SELECT kind, idx, price, code, at_ms, request_id, balance_after FROM items "
            "WHERE player_id = ? AND request_id = ?");
        earlier.bind(p.player_id).bind(p.request_id);
        const int rc = earlier.step();
        if (rc == SQLITE_ROW) return replayed_purchase(p, item_row(earlier), earlier.integer(6));
        if (rc != SQLITE_DONE) return earlier.error();
      }
      {
        // Keys are shared with plain balance changes. Without this test, a key already in the
        // ledger would surface as a broken unique index when the payment is recorded.
        Query keyed = query("SELECT 1 FROM ledger WHERE player_id = ? AND request_id = ?");
        keyed.bind(p.player_id).bind(p.request_id);
        const int rc = keyed.step();
        if (rc == SQLITE_ROW) return key_reused_for_another_change();
        if (rc != SQLITE_DONE) return keyed.error();
      }
      {
        Query owned = query("SELECT 1 FROM items WHERE player_id = ? AND kind = ? AND idx = ?");
        owned.bind(p.player_id).bind(p.kind).bind(int64_t(p.index));
        const int rc = owned.step();
        if (rc == SQLITE_ROW) return already_owned_refusal(p);
        if (rc != SQLITE_DONE) return owned.error();
      }
      int64_t balance = 0;
      if (p.price > 0) {
        const BalanceChange payment = purchase_payment(p);
        // The same guarded update as in change_balance: a payment the balance cannot cover matches
        // no row and is refused before the item is written.
        Query update = query(
            "UPDATE balances SET balance = balance + ?1 WHERE player_id = ?2 AND code = ?3 "
            "AND balance + ?1 BETWEEN 0 AND 2147483647 RETURNING balance");
        update.bind(payment.delta).bind(p.player_id).bind(p.code);
        const int rc = update.step();
        if (rc != SQLITE_ROW) {
          if (rc != SQLITE_DONE) return update.error();
          return refusal(p.player_id, p.code, payment.delta);
        }
        balance = update.integer(0);
        if (Status s = record(payment, balance); !s) return s.error();
      } else {
        // A free item writes no ledger entry, yet its receipt still states the balance. A player
        // without a balance in this currency is refused here as well.
        Query select = query("SELECT balance FROM balances WHERE player_id = ? AND code = ?");
        select.bind(p.player_id).bind(p.code);
        const int rc = select.step();
        if (rc == SQLITE_DONE) return balance_refusal(false, 0);
        if (rc != SQLITE_ROW) return select.error();
        balance = select.integer(0);
      }
      Query insert = query(
          "INSERT INTO items(player_id, kind, idx, price, code, balance_after, request_id, at_ms) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
      insert.bind(p.player_id).bind(p.kind).bind(int64_t(p.index)).bind(p.price).bind(p.code);
      insert.bind(balance).bind(p.request_id).bind(p.now_ms);
      if (Status s = done(insert); !s) return s.error();
      return PurchaseReceipt{int32_t(balance), false, item_of(p)};
    });
  }

  Result<std::vector<OwnedItem>> items(int64_t player_id) override {
    return call<std::vector<OwnedItem>>([&]() -> Result<std::vector<OwnedItem>> {
      Query select = query(
          "SELECT kind, idx, price, code, at_ms, request_id FROM items WHERE player_id = ? "
          "ORDER BY kind, idx");
      select.bind(player_id);
      return select.rows([](Query& row) { return item_row(row); });
    });
  }

  Result<std::vector<AccountLink>> links(int64_t player_id) override {
    return call<std::vector<AccountLink>>([&]() -> Result<std::vector<AccountLink>> {
      Query select = query(
          "SELECT custom_id, linked_ms FROM links WHERE player_id = ? ORDER BY linked_ms, "
          "custom_id");
      select.bind(player_id);
      return select.rows([](Query& row) { return AccountLink{row.text(0), row.integer(1)}; });
    });
  }

  // Clears expired codes of all players, then the player's earlier code of the same kind, then
  // stores the new one. The unique index on player and kind would refuse the insert if the earlier
  // code were still there.
  Status put_code(int64_t player_id, std::string_view kind, std::string_view hash,
                  int64_t expires_ms, int64_t now_ms, std::string_view origin) override {
    return call<Done>([&]() -> Result<Done> {
      // An expires_ms of 0 means no expiry, so the first test keeps those codes from being purged
      // as long overdue.
      Query purge = query("DELETE FROM codes WHERE expires_ms != 0 AND expires_ms <= ?");
      purge.bind(now_ms);
      if (Status s = done(purge); !s) return s;
      Query replace = query("DELETE FROM codes WHERE player_id = ? AND kind = ?");
      replace.bind(player_id).bind(kind);
      if (Status s = done(replace); !s) return s;
      Query insert = query(
          "INSERT INTO codes(hash, player_id, kind, expires_ms, created_ms) VALUES (?, ?, ?, ?, "
          "?)");
      insert.bind(hash).bind(player_id).bind(kind).bind(expires_ms).bind(now_ms);
      if (Status s = done(insert); !s) return s;
      return add_account_event(player_id, now_ms, std::string(kind) + " code", "", origin, "");
    });
  }

  // Also returns a code that has been used, with used_by filled in; redeem_code decides what that
  // means.
  Result<std::optional<CodeRecord>> find_code(std::string_view hash, int64_t now_ms) override {
    return call<std::optional<CodeRecord>>(
        [&]() -> Result<std::optional<CodeRecord>> { return find_code_locked(hash, now_ms); });
  }

  // Moves a device to the code's account and returns that account. Lookup, move, history and the
  // marking of the code are one job, so two devices cannot both redeem the same link code.
  Result<int64_t> redeem_code(std::string_view hash, std::string_view custom_id, int64_t now_ms,
                              std::string_view origin) override {
    return call<int64_t>([&]() -> Result<int64_t> {
      auto code = find_code_locked(hash, now_ms);
      if (!code) return code.error();
      if (!code.value()) return unusable_code();
      const CodeRecord& found = *code.value();
      auto current = linked_account(custom_id);
      if (!current) return current.error();
      // Tested before used_by, so a device that repeats its own successful redemption gets the
      // same answer again instead of hearing that the code is spent. Nothing is written in that
      // case.
      if (current.value() == found.player_id) return found.player_id;
      if (!found.used_by.empty()) return unusable_code();
      std::string detail;
      // A device may leave its present account only when it is that account's sole link; with two
      // or more links it is refused. The account left behind keeps its rows, and its history names
      // the account that was joined.
      if (current.value()) {
        auto others = link_count(*current.value());
        if (!others) return others.error();
        if (others.value() > 1) return linked_elsewhere();
        detail = "left account " + std::to_string(*current.value());
        if (Status s = add_account_event(*current.value(), now_ms, "unlink", custom_id, origin,
                                         "joined account " + std::to_string(found.player_id));
            !s)
          return s.error();
      }
      // The link is keyed by the device, so this redirects the existing row instead of adding a
      // second one; a device belongs to one account at a time.
      if (Status s = link_locked(found.player_id, custom_id, now_ms); !s) return s.error();
      if (Status s = add_account_event(
              found.player_id, now_ms, "link", custom_id, origin,
              detail.empty() ? found.kind + " code" : found.kind + " code; " + detail);
          !s)
        return s.error();
      // Only codes of the link kind are marked as used; other kinds can be redeemed again until
      // they expire or are replaced.
      if (found.kind == code_kind::link) {
        Query used = query("UPDATE codes SET used_by = ? WHERE hash = ?");
        used.bind(custom_id).bind(hash);
        if (Status s = done(used); !s) return s.error();
      }
      return found.player_id;
    });
  }

  Status unlink_device(int64_t player_id, std::string_view custom_id, int64_t now_ms,
                       std::string_view origin) override {
    return call<Done>([&]() -> Result<Done> {
      auto current = linked_account(custom_id);
      if (!current) return current.error();
      // An identifier without any link gives an empty optional, which differs from every id, so
      // unknown devices are refused here too.
      if (current.value() != player_id) return not_linked_here();
      auto count = link_count(player_id);
      if (!count) return count.error();
      // The count is taken in the same job as the delete, so two devices unlinking each other at
      // once cannot leave the account without a link.
      if (count.value() <= 1) return only_way_in();
      Query erase = query("DELETE FROM links WHERE custom_id = ?");
      erase.bind(custom_id);
      if (Status s = done(erase); !s) return s;
      return add_account_event(player_id, now_ms, "unlink", custom_id, origin, "");
    });
  }

  Result<std::vector<AccountEvent>> account_events(int64_t player_id) override {
    return call<std::vector<AccountEvent>>([&]() -> Result<std::vector<AccountEvent>> {
      Query select = query(
          "SELECT at_ms, action, custom_id, origin, detail FROM account_events "
          "WHERE player_id = ? ORDER BY id");
      select.bind(player_id);
      return select.rows([](Query& row) {
        return AccountEvent{row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4)};
      });
    });
  }

  // Goes through the queue, the commit and any sync like a real change, so success shows that the
  // whole path to the disk works. It overwrites one row, so repeated probes do not grow the table.
  Status probe_write(int64_t now_ms) override {
    return call<Done>([&]() -> Result<Done> {
      return in_transaction<Done>([&]() -> Status {
        Query write = query(
            "INSERT INTO meta(key, value) VALUES ('write_probe', ?) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        write.bind(std::to_string(now_ms));
        return done(write);
      });
    });
  }

  // Newest first, unlike ledger(), which returns its entries oldest first.
  Result<std::vector<EventRecord>> recent_events(size_t limit) override {
    return call<std::vector<EventRecord>>([&]() -> Result<std::vector<EventRecord>> {
      Query select = query(
          "SELECT id, player_id, service, event, event_time, payload, received_ms FROM events "
          "ORDER BY id DESC LIMIT ?");
      select.bind(int64_t(limit));
      return select.rows([](Query& row) {
        return EventRecord{row.integer(0), std::to_string(row.integer(1)),
                           EventInput{row.text(2), row.text(3), row.text(4), row.text(5)},
                           row.integer(6)};
      });
    });
  }

 private:
  // For SQL without parameters or rows, and for text built at run time, which must not enter the
  // statement cache. It uses the connection, so it is bound to whoever is writing, or to open().
  Status exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      Error error = make_error(errc::storage_error, message ? message : "sqlite error");
      sqlite3_free(message);
      return error;
    }
    return Done{};
  }

  // Statements are prepared once per text and reused.
  Query query(const char* sql) {
    // The key is the address of the text, not its content, so only string literals and constants
    // may be passed. A buffer that is freed and whose address is reused would fetch the statement
    // of the earlier text.
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
      it = statements_.emplace(sql, stmt).first;
    }
    return Query(db_, it->second);
  }

  // For statements expected to give no row; a row counts as a failure here.
  Status done(Query& q) {
    if (q.step() != SQLITE_DONE) return q.error();
    return Done{};
  }

  Result<StringMap> collect(Query& select, StringMap& out) {
    // Adds to what out already holds, which lets callers gather several keys in one map.
    if (Status s = select.each([&](Query& row) { out[row.text(0)] = row.text(1); }); !s)
      return s.error();
    return out;
  }

  // Every call already runs in a savepoint of the writer's transaction, rolled
  // back when it fails; this only marks the calls that write several rows.
  template <class T, class Body>
  Result<T> in_transaction(Body body) {
    return body();
  }

  // Hands `body` to the writer and waits until the batch that ran it is committed.
  template <class T, class Body>
  Result<T> call(Body body) {
    CallJob<T, Body> job(body);
    bool write_here = false;
    {
      std::lock_guard lock(queue_mutex_);
      // Queueing the job and claiming writing_ happen under one lock, so of several callers
      // arriving together exactly one becomes the writer and the others find the flag set.
      queue_.push_back(&job);
      write_here = !writing_;
      writing_ = true;
    }
    if (write_here) {
      // Nobody writes now: this caller runs the batch itself, which spares
      // the hand-off to the writer thread and back. It runs one batch only,
      // and what arrived meanwhile goes to the writer thread.
      run_next_batch();
      bool more = false;
      {
        // The writer thread may have been woken while this caller was writing, seen writing_ set
        // and gone back to sleep. Anything still queued therefore needs a new wake-up once the
        // flag is cleared. That may include this caller's own job, if more than max_batch calls
        // stood before it.
        std::lock_guard lock(queue_mutex_);
        writing_ = false;
        more = !queue_.empty();
      }
      if (more) queue_wake_.notify_one();
    } else {
      queue_wake_.notify_one();
    }
    job.wait();
    return job.take();
  }

  void write_loop() {
    for (;;) {
      {
        std::unique_lock lock(queue_mutex_);
        // Sleeps on while a caller is writing, even when jobs are queued. After stopping_ is set
        // the loop goes on until the queue is empty, so calls accepted earlier still get their
        // answers.
        queue_wake_.wait(lock, [&] { return stopping_ || (!queue_.empty() && !writing_); });
        if (queue_.empty()) return;  // stopping, and nothing left to answer
        writing_ = true;
      }
      run_next_batch();
      // No wake-up is needed here: the loop looks at the queue again itself before it sleeps.
      std::lock_guard lock(queue_mutex_);
      writing_ = false;
    }
  }

  // Run by whoever set writing_: the writer thread, or a caller that found it idle.
  void run_next_batch() {
    std::vector<Job*> batch;
    {
      std::lock_guard lock(queue_mutex_);
      // Whatever waits now goes in one transaction; the calls that arrive while
      // it commits form the next one.
      const size_t take = std::min(queue_.size(), max_batch);
      batch.assign(queue_.begin(), queue_.begin() + ptrdiff_t(take));
      queue_.erase(queue_.begin(), queue_.begin() + ptrdiff_t(take));
    }
    if (batch.empty()) return;
    run_batch(batch);
    // Runs while writing_ is still set, so no other batch of this storage can append to the log in
    // the meantime.
    if (journal_frames_.load() >= restart_pages) finish_checkpoint();
  }

  // Between two batches nobody writes, so a checkpoint copies the whole log and
  // the next commit starts it again from its first page. The checkpoint thread
  // has usually copied most of it already; this waits for it to finish, then
  // copies the rest.
  void finish_checkpoint() {
    // Waits for a copy the checkpoint thread may have under way; otherwise SQLite would report
    // busy and the log would not start again.
    std::lock_guard running(checkpoint_run_mutex_);
    int logged = 0, copied = 0;
    const int rc =
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
    // The log can start again only when every frame was copied. A reader in another process can
    // hold some back; the count then stays high and the next batch tries again.
    if (rc == SQLITE_OK && logged == copied) journal_frames_ = 0;
  }

  // Runs the jobs in queue order in one transaction, commits, and then answers them or hands them
  // to the sync thread. Every job leaves in one of three ways: answered, passed to unsynced_, or
  // back in the queue.
  void run_batch(std::vector<Job*>& batch) {
    auto answer = [&](size_t count) {
      for (size_t i = 0; i < count; ++i) {
        // The failure is read before finish(), because the caller may return and take its job with
        // it as soon as it is answered.
        if (batch[i]->storage_failure()) ++errors_;
        batch[i]->finish();
      }
    };
    // IMMEDIATE takes the write lock now, where waiting for another process is possible. A
    // deferred transaction that began with a read could fail at its first write, in the middle of
    // the batch, if another process had written since.
    if (Status begun = exec("BEGIN IMMEDIATE"); !begun) {
      for (Job* job : batch) job->fail(begun.error());
      return answer(batch.size());
    }
    size_t ran = 0;
    while (ran < batch.size()) {
      Job* job = batch[ran++];
      // Gives each call its own undo point. If calls 1 and 3 succeed and call 2 is refused, only
      // the changes of call 2 are taken back and the commit carries the other two.
      Query savepoint = query("SAVEPOINT call");
      if (Status s = done(savepoint); !s) {
        job->fail(s.error());
        continue;
      }
      const bool ok = job->run();
      // Some errors (a full disk, I/O) roll the whole transaction back: what
      // ran so far is lost, and the calls after it wait for the next batch.
      if (sqlite3_get_autocommit(db_)) break;
      if (!ok) {
        Query undo = query("ROLLBACK TO call");
        undo.step();
      }
      // Needed after a rollback too: ROLLBACK TO undoes the changes but leaves the savepoint open,
      // and they would pile up through the batch.
      Query release = query("RELEASE call");
      release.step();
    }
    Status committed =
        sqlite3_get_autocommit(db_)
            ? Status(make_error(errc::storage_error, "the transaction was rolled back by an error"))
            : exec("COMMIT");
    if (!committed) {
      // A commit that fails, for instance as busy, can leave the transaction open, and the next
      // BEGIN would then fail. Calls that had reported success are turned into failures below,
      // since nothing they did remains.
      if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
      for (size_t i = 0; i < ran; ++i) batch[i]->fail(committed.error());
    } else {
      ++transactions_;
      batched_ += ran;
    }
    if (ran < batch.size()) {
      // Calls that never ran go back to the front, ahead of newer ones, so their order is kept.
      // They have no result yet and can run later as if for the first time.
      std::lock_guard lock(queue_mutex_);
      queue_.insert(queue_.begin(), batch.begin() + ptrdiff_t(ran), batch.end());
    }
    // A failed batch has nothing to sync and is answered at once. Without a sync thread the commit
    // itself is the last step.
    if (!committed || !syncer_.joinable()) return answer(ran);
    // Every answer of the batch waits for the sync, refusals and reads too:
    // what they saw must not be undone by a power cut after they were told.
    {
      std::lock_guard lock(sync_mutex_);
      // Placed here only after COMMIT has returned, so a sync that begins after a job was taken
      // from this list covers its data.
      unsynced_.insert(unsynced_.end(), batch.begin(), batch.begin() + ptrdiff_t(ran));
    }
    sync_wake_.notify_one();
  }

  // Syncs the journal for every batch committed before the sync began, then
  // answers their calls; the batches committed meanwhile share the next sync.
  void sync_loop() {
    std::vector<Job*> waiting;
    for (;;) {
      {
        std::unique_lock lock(sync_mutex_);
        // Stops only when the list is empty, so batches committed just before shutdown are still
        // synced and answered.
        sync_wake_.wait(lock, [&] { return sync_stop_ || !unsynced_.empty(); });
        if (unsynced_.empty()) return;
        // The swap takes all waiting jobs and leaves an empty list, so the writer can add the next
        // batch while the disk is busy. If three batches commit during one sync, the next sync
        // answers all three.
        waiting.swap(unsynced_);
      }
      if (fdatasync(journal_fd_) != 0) {
        // The commit took, but may not survive a power cut: the caller hears a
        // failure, and its keyed retry finds the change applied once.
        const Error error = make_error(errc::storage_error,
                                       std::string("cannot sync the journal: ") + strerror(errno));
        for (Job* job : waiting) job->fail(error);
      }
      for (Job* job : waiting) {
        if (job->storage_failure()) ++errors_;
        job->finish();
      }
      waiting.clear();
    }
  }

  // The writer's commits only append to the journal; this thread copies it back
  // into the database file once it has grown, off the path of any request.
  Status start_checkpointer(const std::string& path) {
    // A second connection to an in-memory database would open a separate, empty one, so there is
    // nothing to checkpoint. checkpoint_db_ stays null, and open() takes that as the sign that no
    // file exists.
    if (path == ":memory:" || path.empty() || path.rfind("file::memory:", 0) == 0) return Done{};
    // Without the CREATE flag, since the first connection has already made the file. A connection
    // of its own lets the copy run while the writer commits on db_.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &checkpoint_db_, flags, nullptr) != SQLITE_OK)
      return make_error(errc::storage_error, std::string("cannot open ") + path + " to checkpoint");
    sqlite3_busy_timeout(checkpoint_db_, 5000);
    // A connection that has never read the database does not know it is in WAL
    // mode: its checkpoints do nothing and report success.
    if (sqlite3_exec(checkpoint_db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
      return make_error(errc::storage_error, std::string("cannot read ") + path + " to checkpoint");
    // Must come before the hook below: SQLite's automatic checkpoint uses the same single hook, so
    // setting this later would remove ours.
    if (Status s = exec("PRAGMA wal_autocheckpoint=0"); !s) return s;
    // A log that a burst grew past the bound is cut back when it starts again.
    const std::string size_limit =
        "PRAGMA journal_size_limit=" + std::to_string(sqlite_journal_bound_bytes * 3 / 4);
    if (Status s = exec(size_limit.c_str()); !s) return s;
    // Called on the writing thread at the end of each commit that wrote to the log, with the
    // number of pages the log now holds. It has to be brief, as the batch waits for it, and it
    // returns SQLITE_OK because another code would be reported as the commit's error.
    sqlite3_wal_hook(
        db_,
        [](void* self, sqlite3*, const char*, int pages) {
          auto* storage = static_cast<SqliteStorage*>(self);
          storage->journal_frames_ = pages;
          ++storage->commits_;
          if (pages >= checkpoint_pages) storage->ask_checkpoint();
          return SQLITE_OK;
        },
        this);
    checkpointer_ = std::thread([this] { checkpoint_loop(); });
    return Done{};
  }

  void ask_checkpoint() {
    {
      std::lock_guard lock(checkpoint_mutex_);
      // A flag and not a count: several requests during one copy lead to a single further copy.
      // Setting it under the lock keeps the wake-up from being lost between the thread's test and
      // its sleep.
      checkpoint_wanted_ = true;
    }
    checkpoint_wake_.notify_one();
  }

  // Wakes when asked, to copy the log, and after each quiet spell, to see whether the log can be
  // emptied. The lock is given up during the copy, so a commit that asks for a checkpoint does not
  // wait for the disk.
  void checkpoint_loop() {
    std::unique_lock lock(checkpoint_mutex_);
    uint64_t truncated_at = commits_.load();
    for (;;) {
      const bool asked = checkpoint_wake_.wait_for(
          lock, quiet_spell, [&] { return checkpoint_stop_ || checkpoint_wanted_; });
      if (checkpoint_stop_) break;
      checkpoint_wanted_ = false;
      const uint64_t commits = commits_.load();
      // Quiet: nothing committed for a while, and something since the last truncation.
      const bool quiet = !asked && commits != truncated_at && commits == seen_commits_;
      seen_commits_ = commits;
      if (!asked && !quiet) continue;
      lock.unlock();
      {
        std::lock_guard running(checkpoint_run_mutex_);
        if (quiet) {
          // TRUNCATE waits for the writer, which has nothing to do now, and
          // leaves a log of no bytes.
          int logged = 0, copied = 0;
          if (sqlite3_wal_checkpoint_v2(checkpoint_db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                        &logged, &copied) == SQLITE_OK) {
            // Set only on success, so a truncation that another process prevented is tried again
            // after the next quiet spell.
            truncated_at = commits;
            journal_frames_ = 0;
          }
        } else {
          // PASSIVE never waits for the writer or a reader: it copies what it can now.
          sqlite3_wal_checkpoint_v2(checkpoint_db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                    nullptr);
        }
      }
      lock.lock();
    }
    lock.unlock();
    std::lock_guard running(checkpoint_run_mutex_);
    // One last copy after the writer has stopped, so that little is left in the log for the close
    // or for the next open.
    sqlite3_wal_checkpoint_v2(checkpoint_db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }

  static int64_t file_bytes(const std::string& path) {
    // A file that does not exist counts as 0 bytes, which is also the answer for an in-memory
    // database.
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return 0;
    return int64_t(info.st_size);
  }

  // Looks through links, not through players.custom_id, so it finds the account the device belongs
  // to now, which need not be the one it first made.
  Result<std::optional<PlayerRecord>> find_player_locked(std::string_view custom_id) {
    Query select = query(
        "SELECT p.id, p.custom_id, p.created_ms, p.country_code, p.location_ms FROM links l "
        "JOIN players p ON p.id = l.player_id WHERE l.custom_id = ?");
    select.bind(custom_id);
    return player_row(select);
  }

  // Expects the columns id, custom_id, created_ms, country_code and location_ms in this order;
  // each query passed in must select them so. No row is an empty optional, not an error.
  Result<std::optional<PlayerRecord>> player_row(Query& select) {
    const int rc = select.step();
    if (rc == SQLITE_DONE) return std::optional<PlayerRecord>();
    if (rc != SQLITE_ROW) return select.error();
    return std::optional<PlayerRecord>(PlayerRecord{
        select.integer(0), select.text(1), select.integer(2), select.text(3), select.integer(4)});
  }

  // Written in the same savepoint as the change it describes, so the history has no entry for a
  // change that was rolled back.
  Status add_account_event(int64_t player_id, int64_t now_ms, std::string_view action,
                           std::string_view custom_id, std::string_view origin,
                           std::string_view detail) {
    Query insert = query(
        "INSERT INTO account_events(player_id, at_ms, action, custom_id, origin, detail) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    insert.bind(player_id).bind(now_ms).bind(action).bind(custom_id).bind(origin).bind(detail);
    return done(insert);
  }

  // Links the device, or moves it when it is linked elsewhere. Whether it may leave its old
  // account is for the caller to check first.
  Status link_locked(int64_t player_id, std::string_view custom_id, int64_t now_ms) {
    Query link = query(
        "INSERT INTO links(custom_id, player_id, linked_ms) VALUES (?, ?, ?) "
        "ON CONFLICT(custom_id) DO UPDATE SET player_id = excluded.player_id, "
        "linked_ms = excluded.linked_ms");
    link.bind(custom_id).bind(player_id).bind(now_ms);
    return done(link);
  }

  Result<std::optional<int64_t>> linked_account(std::string_view custom_id) {
    Query select = query("SELECT player_id FROM links WHERE custom_id = ?");
    select.bind(custom_id);
    const int rc = select.step();
    if (rc == SQLITE_DONE) return std::optional<int64_t>();
    if (rc != SQLITE_ROW) return select.error();
    return std::optional<int64_t>(select.integer(0));
  }

  Result<int64_t> link_count(int64_t player_id) {
    Query count = query("SELECT count(*) FROM links WHERE player_id = ?");
    count.bind(player_id);
    if (count.step() != SQLITE_ROW) return count.error();
    return count.integer(0);
  }

  // Adds only the balances that are missing, with a ledger entry for each one above zero, so that
  // the ledger sums to the balances from the first day and the audit finds no difference.
  Status ensure_locked(int64_t player_id, const Balances& starting, int64_t now_ms) {
    for (const auto& [code, balance] : starting) {
      Query insert = query(
          "INSERT INTO balances(player_id, code, balance) VALUES (?, ?, ?) "
          "ON CONFLICT(player_id, code) DO NOTHING");
      insert.bind(player_id).bind(code).bind(int64_t(balance));
      if (Status s = done(insert); !s) return s;
      // No changed row means the player already has this currency, and a second starting entry
      // would make the ledger exceed the balance. A start of 0 needs no entry, as it adds nothing
      // to the sum.
      if (sqlite3_changes(db_) == 0 || balance == 0) continue;
      const BalanceChange start = starting_balance(player_id, code, balance, now_ms);
      if (Status s = record(start, balance); !s) return s;
    }
    return Done{};
  }

  // Writes the ledger entry for a balance that has already been changed; the balance passed in is
  // the one after the change. Every path that alters balances has to come through here, or the
  // audit will report a mismatch.
  Status record(const BalanceChange& change, int64_t balance) {
    // NULLIF turns an empty key into NULL. The unique index on player and key would otherwise let
    // each player have just one change without a key.
    Query ledger = query(
        "INSERT INTO ledger(player_id, code, delta, balance, at_ms, reason, request_id, source, "
        "origin) VALUES (?, ?, ?, ?, ?, ?, NULLIF(?, ''), ?, ?)");
    ledger.bind(change.player_id)
        .bind(change.code)
        .bind(change.delta)
        .bind(balance)
        .bind(change.now_ms)
        .bind(change.reason)
        .bind(change.request_id)
        .bind(change.source)
        .bind(change.origin);
    if (Status s = done(ledger); !s) return s;
    // Only what clients add is counted towards the rolling limits; spending does not lower the
    // count, and changes from other sources leave it alone.
    if (change.source == source::client && change.delta > 0) return count_gain(change);
    return Done{};
  }

  // The rolling limits on what clients added in the last hour and day.
  Status check_gains(const BalanceChange& change) {
    const CurrencyPolicy& limits = *change.gain_limits;
    Query sums = query(gain_sums);
    // The binds follow the numbers in gain_sums: hour edge, player, code, day edge. The query
    // reads the rows of the day and picks the hour's out of them.
    sums.bind(window_edge(change.now_ms, hour_ms)).bind(change.player_id).bind(change.code);
    sums.bind(window_edge(change.now_ms, day_ms));
    if (sums.step() != SQLITE_ROW) return sums.error();
    const int64_t hour = sums.integer(0), day = sums.integer(1);
    Status verdict = judge_gain(limits, change.code, change.delta, hour, day);
    if (verdict) return verdict;
    Error refused = verdict.error();
    for (auto [gained, most, window] : {std::tuple{hour, limits.max_gain_per_hour, hour_ms},
                                        std::tuple{day, limits.max_gain_per_day, day_ms}}) {
      // Passes over a window without a limit, and one in which the change would still fit.
      if (most <= 0 || gained + change.delta <= most) continue;
      Query leave = query(gains_leave_at);
      leave.bind(change.player_id).bind(change.code).bind(window_edge(change.now_ms, window));
      // Asks for the minute by which enough old gains will have left. With a limit of 1000, 900
      // gained and 300 more wanted, 200 must go; if the oldest minutes hold 100 and 150, the
      // second brings the running sum to 250 and is the one to wait for.
      leave.bind(gained + change.delta - most);
      const int rc = leave.step();
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return leave.error();
      // Both windows must have room, so the longer wait counts. When no minute is found, even an
      // empty window could not take the change, and the whole window length is given.
      refused.retry_after_ms = std::max(
          refused.retry_after_ms,
          rc == SQLITE_ROW ? gains_leave_after(leave.integer(0), window, change.now_ms) : window);
    }
    return refused;
  }

  // Gains are kept as one sum per minute, so a burst of small additions takes one row and the
  // window sums stay cheap. The sum is kept whether or not limits are in force for the change.
  Status count_gain(const BalanceChange& change) {
    Query add = query(
        "INSERT INTO client_gains(player_id, code, minute_ms, amount) VALUES (?, ?, ?, ?) "
        "ON CONFLICT(player_id, code, minute_ms) DO UPDATE SET "
        "amount = client_gains.amount + excluded.amount");
    add.bind(change.player_id).bind(change.code).bind(minute_of(change.now_ms)).bind(change.delta);
    if (Status s = done(add); !s) return s;
    Query prune =
        query("DELETE FROM client_gains WHERE player_id = ? AND code = ? AND minute_ms <= ?");
    // Drops only rows at or before the day's edge, which gain_sums, reading strictly after it,
    // would not count any more.
    prune.bind(change.player_id).bind(change.code).bind(window_edge(change.now_ms, day_ms));
    return done(prune);
  }

  // All its queries run in one job, so the counts and the mismatches describe the same state even
  // while other calls are waiting.
  Result<LedgerAudit> audit_locked() {
    LedgerAudit audit;
    Query counts = query(
        "SELECT (SELECT count(*) FROM players), (SELECT count(*) FROM balances), "
        "(SELECT count(*) FROM ledger)");
    if (counts.step() != SQLITE_ROW) return counts.error();
    audit.players = counts.integer(0);
    audit.balances = counts.integer(1);
    audit.entries = counts.integer(2);
    Query select = query(audit_mismatches);
    auto mismatches = select.rows([](Query& row) {
      return LedgerMismatch{row.text(0), row.text(1), row.integer(2), row.integer(3),
                            row.integer(4) != 0};
    });
    if (!mismatches) return mismatches.error();
    audit.mismatches = std::move(mismatches.value());
    Query items = query("SELECT count(*) FROM items");
    if (items.step() != SQLITE_ROW) return items.error();
    audit.items = items.integer(0);
    // Both queries are read the same way: one text column, one line per finding, stored in the
    // list paired with the query. Another check of this shape needs only one more pair.
    for (auto [sql, out] : {std::pair{audit_unpaid_items, &audit.unpaid_items},
                            std::pair{audit_lost_items, &audit.lost_items}}) {
      Query found = query(sql);
      auto names = found.rows([](Query& row) { return row.text(0); });
      if (!names) return names.error();
      *out = std::move(names.value());
    }
    return audit;
  }

  // Brings a file made by an older version up to this one's schema.
  Status upgrade() {
    std::vector<std::string> have;
    {
      Query columns = query("SELECT name FROM pragma_table_info('ledger')");
      auto names = columns.rows([](Query& row) { return row.text(0); });
      if (!names) return names.error();
      have = std::move(names.value());
    }
    for (const auto& [name, definition] : ledger_columns) {
      if (std::find(have.begin(), have.end(), name) != have.end()) continue;
      // ALTER TABLE takes no bound parameters, so the text is put together from the fixed table of
      // columns above. It goes through exec() because its address is only temporary.
      const std::string alter =
          std::string("ALTER TABLE ledger ADD COLUMN ") + name + " " + definition;
      if (Status s = exec(alter.c_str()); !s) return s;
    }
    if (Status s = exec(indexes); !s) return s;
    Query mark = query(
        "INSERT INTO meta(key, value) VALUES ('ledger_opening_balances', '1') "
        "ON CONFLICT(key) DO NOTHING");
    if (Status s = done(mark); !s) return s;
    // Only the start that inserts the mark goes on to write opening entries. A balance of 500
    // whose ledger sums to 300 gets one entry of 200; a balance that already agrees gets none.
    if (sqlite3_changes(db_) != 0) {
      Query opening = query(opening_balances);
      opening.bind(system_clock_now_ms());
      if (Status s = done(opening); !s) return s;
    }
    Query linked = query(
        "INSERT INTO meta(key, value) VALUES ('links_from_players', '1') "
        "ON CONFLICT(key) DO NOTHING");
    if (Status s = done(linked); !s) return s;
    // The mark keeps this from running at every start. Repeating it would link devices back that
    // their players have unlinked since.
    if (sqlite3_changes(db_) == 0) return Done{};
    Query links = query(links_from_players);
    return done(links);
  }

  // Expects kind, idx, price, code, at_ms and request_id as the first six columns; purchase_item
  // adds the balance as a seventh, which it reads itself.
  static OwnedItem item_row(Query& row) {
    return OwnedItem{row.text(0), int32_t(row.integer(1)), row.integer(2),
                     row.text(3), row.integer(4),          row.text(5)};
  }

  // Treats an expired code as if it did not exist, so a code that has run out is refused even
  // before the next purge removes it.
  Result<std::optional<CodeRecord>> find_code_locked(std::string_view hash, int64_t now_ms) {
    Query select = query(
        "SELECT player_id, kind, expires_ms, used_by FROM codes WHERE hash = ? "
        "AND (expires_ms = 0 OR expires_ms > ?)");
    select.bind(hash).bind(now_ms);
    const int rc = select.step();
    if (rc == SQLITE_DONE) return std::optional<CodeRecord>();
    if (rc != SQLITE_ROW) return select.error();
    return std::optional<CodeRecord>(
        CodeRecord{select.integer(0), select.text(1), select.integer(2), select.text(3)});
  }

  // Why a guarded update changed no row.
  Error refusal(int64_t player_id, std::string_view code, int64_t delta) {
    Query select = query("SELECT balance FROM balances WHERE player_id = ? AND code = ?");
    select.bind(player_id).bind(code);
    const int rc = select.step();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return select.error();
    return balance_refusal(rc == SQLITE_ROW, delta);
  }

  // Shared by the single write and the seeding. It replaces an existing value, so calling it twice
  // with the same key is no error.
  Status set_title_locked(std::string_view key, std::string_view value, int64_t now_ms) {
    Query upsert = query(
        "INSERT INTO title_data(key, value, updated_ms) VALUES (?, ?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_ms = excluded.updated_ms");
    upsert.bind(key).bind(value).bind(now_ms);
    return done(upsert);
  }

  // Bounds how many calls one transaction carries, and so how long the first of them waits for its
  // commit. With 600 calls queued, 512 run now and 88 form the next batch.
  static constexpr size_t max_batch = 512;
  static constexpr int checkpoint_pages = 1000;  // SQLite's own default threshold
  // With 4 KiB pages: 32 MiB, plus what one batch writes, is as long as the log
  // gets. Each start again holds every request for the two syncs of that last
  // copy (a few ms), so it comes no more often than this: at 16 MiB it came
  // often enough under sustained adds to set their p99.
  static constexpr int restart_pages = 8192;
  static constexpr std::chrono::milliseconds quiet_spell{2000};

  std::string path_;

  sqlite3* db_ = nullptr;  // once open() is done, only whoever set writing_ uses it
  // Touched by whoever is writing, like db_, and so without a lock of its own. It grows by one
  // entry for each SQL literal used and is emptied only at destruction.
  std::unordered_map<const char*, sqlite3_stmt*> statements_;

  mutable std::mutex queue_mutex_;
  std::condition_variable queue_wake_;
  std::deque<Job*> queue_;
  // Guarded by queue_mutex_, as are queue_ and writing_; the sleeping writer tests all three
  // together.
  bool stopping_ = false;
  bool writing_ = false;  // a batch is being run, by the writer thread or a caller
  std::thread writer_;
  // Atomic because the writer and the sync thread both count errors while stats() reads from any
  // thread.
  std::atomic<uint64_t> errors_{0}, transactions_{0}, batched_{0};

  int journal_fd_ = -1;  // the WAL file, synced by sync_loop
  std::mutex sync_mutex_;
  std::condition_variable sync_wake_;
  // Jobs whose batch is committed but not yet synced. Guarded by sync_mutex_, like sync_stop_.
  std::vector<Job*> unsynced_;
  bool sync_stop_ = false;
  std::thread syncer_;

  sqlite3* checkpoint_db_ = nullptr;
  // Set by the commit hook and put back to 0 after a full copy; run_next_batch compares it with
  // restart_pages.
  std::atomic<int> journal_frames_{0};  // in the log now, as its last commit left it
  std::atomic<uint64_t> commits_{0};
  uint64_t seen_commits_ = 0;        // the checkpoint thread's
  // Held through a whole copy, unlike checkpoint_mutex_, which guards only the flags and is held
  // briefly, as the commit hook takes it too.
  std::mutex checkpoint_run_mutex_;  // held by whoever checkpoints
  std::mutex checkpoint_mutex_;
  std::condition_variable checkpoint_wake_;
  bool checkpoint_wanted_ = false, checkpoint_stop_ = false;
  std::thread checkpointer_;
};

}  // namespace

// Hands out the storage only when it is fully open. After a failure the unique_ptr destroys the
// half-opened object, whose destructor releases what open() had acquired.
Result<std::unique_ptr<Storage>> open_sqlite_storage(const std::string& path,
                                                     SqliteDurability durability) {
  auto storage = std::make_unique<SqliteStorage>();
  if (Status s = storage->open(path, durability); !s) return s.error();
  return std::unique_ptr<Storage>(std::move(storage));
}

}  // namespace backend
