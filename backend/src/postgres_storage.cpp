// Storage on PostgreSQL for many players: a small pool of connections, every
// statement prepared once per connection, guarded single-row updates so that
// concurrent currency changes never lose one another. A connection that the
// server dropped (a restart, a failover), that went silent or that reached a
// server no longer taking writes is noticed and opened again (through a
// multi-host address, to whichever server is the primary now), and a call that
// met it before committing anything runs again on the new one, as does one that
// lost a serialization conflict. Currency changes are calls of a function the
// schema defines, one round trip and one commit for all the changes that waited
// for their turn together.
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "backend/storage.h"
#include "storage_rules.h"

namespace backend {

namespace {

// Run as one multi-statement PQexec by open(), inside BEGIN and COMMIT, on the first connection
// before anything is prepared. The advisory lock in its first statement lasts until that COMMIT,
// so servers starting together apply the schema one after another, and the later ones find it
// done. Each statement must stand being run again at every start: tables use IF NOT EXISTS, and
// one-time upgrades hang on a marker row in meta, whose insert returns a key only the first time.
// ledger_by_request lets many changes without a key coexist, because NULL request ids count as
// distinct.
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
CREATE TABLE IF NOT EXISTS event_usage(
  player_id BIGINT NOT NULL,
  day BIGINT NOT NULL,
  bytes BIGINT NOT NULL,
  PRIMARY KEY (player_id, day));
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
CREATE TABLE IF NOT EXISTS items(
  player_id BIGINT NOT NULL REFERENCES players(id),
  kind TEXT NOT NULL,
  idx INTEGER NOT NULL,
  price BIGINT NOT NULL,
  code TEXT NOT NULL,
  balance_after BIGINT NOT NULL,
  request_id TEXT NOT NULL,
  at_ms BIGINT NOT NULL,
  PRIMARY KEY (player_id, kind, idx));
CREATE UNIQUE INDEX IF NOT EXISTS items_by_request ON items(player_id, request_id);
CREATE TABLE IF NOT EXISTS links(
  custom_id TEXT PRIMARY KEY,
  player_id BIGINT NOT NULL REFERENCES players(id),
  linked_ms BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS links_by_player ON links(player_id);
CREATE TABLE IF NOT EXISTS codes(
  hash TEXT PRIMARY KEY,
  player_id BIGINT NOT NULL REFERENCES players(id),
  kind TEXT NOT NULL,
  expires_ms BIGINT NOT NULL,
  used_by TEXT NOT NULL DEFAULT '',
  created_ms BIGINT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS codes_by_player ON codes(player_id, kind);
CREATE TABLE IF NOT EXISTS account_events(
  id BIGSERIAL PRIMARY KEY,
  player_id BIGINT NOT NULL,
  at_ms BIGINT NOT NULL,
  action TEXT NOT NULL,
  custom_id TEXT NOT NULL DEFAULT '',
  origin TEXT NOT NULL DEFAULT '',
  detail TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS account_events_by_player ON account_events(player_id, id);
-- Before devices could be linked, an account's only way in was its own custom
-- identifier; every older account gets that as its link, once. (An account
-- that a server of the older release makes later is linked at its next login.)
WITH marked AS (INSERT INTO meta(key, value) VALUES ('links_from_players', '1')
                ON CONFLICT (key) DO NOTHING RETURNING key)
INSERT INTO links(custom_id, player_id, linked_ms)
SELECT custom_id, id, created_ms FROM players WHERE EXISTS (SELECT 1 FROM marked)
ON CONFLICT (custom_id) DO NOTHING;
-- Currency changes, one or many, in one autocommitted call: one round trip and
-- one commit, no BEGIN or COMMIT. Each change runs in turn as if alone. Its
-- balance row is locked first, by the update itself when it is in bounds (a
-- check below that refuses the change undoes it) or else by FOR UPDATE; under
-- READ COMMITTED every statement of a
-- function reads afresh, so what is read after the lock includes all that the
-- change that held it last committed: its ledger entry (the same key again is
-- a replay) and its gains (the rolling limits stay exact). Changes come sorted
-- by row, so two calls never wait on each other's locks in a cycle. A changed
-- signature needs a new name, since servers of the older release may still
-- call this one.
CREATE OR REPLACE FUNCTION change_balances(
    a_player BIGINT[], a_code TEXT[], a_delta BIGINT[], a_now BIGINT[], a_reason TEXT[],
    a_request TEXT[], a_source TEXT[], a_origin TEXT[],
    a_counted BOOLEAN[],     -- a client's gain, counted against the limits
    a_minute BIGINT[],       -- the minute it is counted in
    a_hour_edge BIGINT[],    -- gains of later minutes are inside the hour
    a_day_edge BIGINT[],     -- and of the day; older ones are pruned
    a_most_hour BIGINT[], a_most_day BIGINT[],  -- the limits; 0: none
    OUT outcome TEXT,        -- changed, replayed, unknown, limited or bounds
    OUT balance_after BIGINT,
    OUT earlier_code TEXT, OUT earlier_delta BIGINT,
    OUT hour_gained BIGINT, OUT day_gained BIGINT,
    -- when limited: the minute whose gains leaving the window let it through
    OUT hour_frees_at BIGINT, OUT day_frees_at BIGINT)
RETURNS SETOF record
LANGUAGE plpgsql AS $fn$
DECLARE
  held BOOLEAN;
  applied BOOLEAN;
  changed_to BIGINT;
BEGIN
  FOR n IN 1 .. coalesce(array_length(a_player, 1), 0) LOOP
    outcome := NULL; balance_after := NULL; earlier_code := NULL; earlier_delta := NULL;
    hour_gained := NULL; day_gained := NULL; hour_frees_at := NULL; day_frees_at := NULL;
    -- Applied first, which also locks the row: a refusal below undoes it, which
    -- is rare, rather than every change paying for a lock statement of its own.
    UPDATE balances b SET balance = b.balance + a_delta[n]
      WHERE b.player_id = a_player[n] AND b.code = a_code[n]
        AND b.balance + a_delta[n] BETWEEN 0 AND 2147483647
      RETURNING b.balance INTO changed_to;
    applied := FOUND;
    held := applied;
    IF NOT held THEN
      PERFORM 1 FROM balances b WHERE b.player_id = a_player[n] AND b.code = a_code[n] FOR UPDATE;
      held := FOUND;
    END IF;
    IF a_request[n] <> '' THEN
      SELECT l.code, l.delta, l.balance INTO earlier_code, earlier_delta, balance_after
        FROM ledger l WHERE l.player_id = a_player[n] AND l.request_id = a_request[n];
      IF FOUND THEN
        outcome := 'replayed';
      END IF;
    END IF;
    IF outcome IS NULL AND NOT held THEN
      outcome := 'unknown';
    END IF;
    IF outcome IS NULL AND a_delta[n] > 0 AND (a_most_hour[n] > 0 OR a_most_day[n] > 0) THEN
      SELECT COALESCE(SUM(g.amount) FILTER (WHERE g.minute_ms > a_hour_edge[n]), 0),
             COALESCE(SUM(g.amount), 0)
        INTO hour_gained, day_gained
        FROM client_gains g
        WHERE g.player_id = a_player[n] AND g.code = a_code[n] AND g.minute_ms > a_day_edge[n];
      IF (a_most_hour[n] > 0 AND hour_gained + a_delta[n] > a_most_hour[n])
         OR (a_most_day[n] > 0 AND day_gained + a_delta[n] > a_most_day[n]) THEN
        outcome := 'limited';
        IF a_most_hour[n] > 0 AND hour_gained + a_delta[n] > a_most_hour[n] THEN
          SELECT t.minute_ms INTO hour_frees_at FROM (
              SELECT g.minute_ms, SUM(g.amount) OVER (ORDER BY g.minute_ms) AS running
              FROM client_gains g
              WHERE g.player_id = a_player[n] AND g.code = a_code[n]
                AND g.minute_ms > a_hour_edge[n]) t
            WHERE t.running >= hour_gained + a_delta[n] - a_most_hour[n]
            ORDER BY t.minute_ms LIMIT 1;
        END IF;
        IF a_most_day[n] > 0 AND day_gained + a_delta[n] > a_most_day[n] THEN
          SELECT t.minute_ms INTO day_frees_at FROM (
              SELECT g.minute_ms, SUM(g.amount) OVER (ORDER BY g.minute_ms) AS running
              FROM client_gains g
              WHERE g.player_id = a_player[n] AND g.code = a_code[n]
                AND g.minute_ms > a_day_edge[n]) t
            WHERE t.running >= day_gained + a_delta[n] - a_most_day[n]
            ORDER BY t.minute_ms LIMIT 1;
        END IF;
      END IF;
    END IF;
    IF outcome IS NULL AND NOT applied THEN
      outcome := 'bounds';
    END IF;
    IF outcome IS NOT NULL THEN  -- refused: the change leaves no trace
      IF applied THEN
        UPDATE balances b SET balance = b.balance - a_delta[n]
          WHERE b.player_id = a_player[n] AND b.code = a_code[n];
      END IF;
      RETURN NEXT;
      CONTINUE;
    END IF;
    balance_after := changed_to;
    INSERT INTO ledger(player_id, code, delta, balance, at_ms, reason, request_id, source, origin)
      VALUES (a_player[n], a_code[n], a_delta[n], balance_after, a_now[n], a_reason[n],
              NULLIF(a_request[n], ''), a_source[n], a_origin[n]);
    IF a_counted[n] THEN
      -- Only a minute's first gain makes a row, so only it needs to prune the
      -- minutes that left the day. The balance row's lock keeps every other
      -- writer of this player's gains of the currency away meanwhile.
      UPDATE client_gains g SET amount = g.amount + a_delta[n]
        WHERE g.player_id = a_player[n] AND g.code = a_code[n] AND g.minute_ms = a_minute[n];
      IF NOT FOUND THEN
        INSERT INTO client_gains(player_id, code, minute_ms, amount)
          VALUES (a_player[n], a_code[n], a_minute[n], a_delta[n]);
        DELETE FROM client_gains g
          WHERE g.player_id = a_player[n] AND g.code = a_code[n]
            AND g.minute_ms <= a_day_edge[n];
      END IF;
    END IF;
    outcome := 'changed';
    RETURN NEXT;
  END LOOP;
END;
$fn$;
)sql";

// Each value is both the index into statement_sql and, written in decimal, the name the statement
// is prepared under. A new statement must therefore go at the same position in both lists; a shift
// in one would run another statement's SQL. statement_count stays last, since it sizes the array
// and ends the loop in prepare_all().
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
  event_usage_stmt,
  recent_events_stmt,
  change_balances_stmt,
  find_own_player_stmt,
  link_upsert_stmt,
  link_of_stmt,
  link_count_stmt,
  links_list_stmt,
  unlink_stmt,
  account_event_stmt,
  account_events_stmt,
  code_purge_stmt,
  code_replace_stmt,
  code_insert_stmt,
  code_find_stmt,
  code_lock_stmt,
  code_use_stmt,
  balance_lock_stmt,
  balance_apply_stmt,
  item_by_request_stmt,
  ledger_by_request_stmt,
  item_owned_stmt,
  item_insert_stmt,
  items_list_stmt,
  items_count_stmt,
  audit_unpaid_stmt,
  audit_lost_stmt,
  statement_count
};

// In the order of the enum. All parameters travel as text and the server infers their types from
// the SQL. Callers read columns by number, so reordering a SELECT list means changing its reader
// too: item_by_request_stmt, for one, puts balance_after in column 6, behind the six columns
// item_of_row() takes.
const char* const statement_sql[statement_count] = {
    "SELECT p.id, p.custom_id, p.created_ms, p.country_code, p.location_ms FROM links l "
    "JOIN players p ON p.id = l.player_id WHERE l.custom_id = $1",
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
    "SELECT count(*), COALESCE(SUM(octet_length(key) + octet_length(value)), 0) FROM user_data "
    "WHERE player_id = $1",
    "SELECT key, value FROM title_data",
    "SELECT key, value FROM title_data WHERE key = $1",
    "INSERT INTO title_data(key, value, updated_ms) VALUES ($1, $2, $3) "
    "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_ms = excluded.updated_ms",
    "INSERT INTO meta(key, value) VALUES ('title_seeded', '1') ON CONFLICT (key) DO NOTHING "
    "RETURNING key",
    "INSERT INTO events(player_id, service, event, event_time, payload, received_ms) "
    "VALUES ($1, $2, $3, $4, $5, $6)",
    "WITH pruned AS (DELETE FROM event_usage WHERE player_id = $1 AND day < $2) "
    "INSERT INTO event_usage(player_id, day, bytes) VALUES ($1, $2, $3) "
    "ON CONFLICT (player_id, day) DO UPDATE SET bytes = event_usage.bytes + excluded.bytes "
    "RETURNING bytes",
    "SELECT id, player_id, service, event, event_time, payload, received_ms FROM events "
    "ORDER BY id DESC LIMIT $1",
    "SELECT outcome, balance_after, earlier_code, earlier_delta, hour_gained, day_gained, "
    "hour_frees_at, day_frees_at FROM change_balances($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, "
    "$11, $12, $13, $14)",
    "SELECT id, custom_id, created_ms, country_code, location_ms FROM players WHERE custom_id = $1",
    "INSERT INTO links(custom_id, player_id, linked_ms) VALUES ($1, $2, $3) "
    "ON CONFLICT (custom_id) DO UPDATE SET player_id = excluded.player_id, "
    "linked_ms = excluded.linked_ms",
    "SELECT player_id FROM links WHERE custom_id = $1",
    "SELECT count(*) FROM links WHERE player_id = $1",
    "SELECT custom_id, linked_ms FROM links WHERE player_id = $1 ORDER BY linked_ms, custom_id",
    "DELETE FROM links WHERE custom_id = $1",
    "INSERT INTO account_events(player_id, at_ms, action, custom_id, origin, detail) "
    "VALUES ($1, $2, $3, $4, $5, $6)",
    "SELECT at_ms, action, custom_id, origin, detail FROM account_events WHERE player_id = $1 "
    "ORDER BY id",
    "DELETE FROM codes WHERE expires_ms != 0 AND expires_ms <= $1",
    "DELETE FROM codes WHERE player_id = $1 AND kind = $2",
    "INSERT INTO codes(hash, player_id, kind, expires_ms, created_ms) VALUES ($1, $2, $3, $4, $5)",
    "SELECT player_id, kind, expires_ms, used_by FROM codes WHERE hash = $1 "
    "AND (expires_ms = 0 OR expires_ms > $2)",
    "SELECT player_id, kind, expires_ms, used_by FROM codes WHERE hash = $1 "
    "AND (expires_ms = 0 OR expires_ms > $2) FOR UPDATE",
    "UPDATE codes SET used_by = $2 WHERE hash = $1",
    "SELECT balance FROM balances WHERE player_id = $1 AND code = $2 FOR UPDATE",
    "UPDATE balances SET balance = balance + $3 WHERE player_id = $1 AND code = $2 "
    "AND balance + $3 BETWEEN 0 AND 2147483647 RETURNING balance",
    "SELECT kind, idx, price, code, at_ms, request_id, balance_after FROM items "
    "WHERE player_id = $1 AND request_id = $2",
    "SELECT 1 FROM ledger WHERE player_id = $1 AND request_id = $2",
    "SELECT 1 FROM items WHERE player_id = $1 AND kind = $2 AND idx = $3",
    "INSERT INTO items(player_id, kind, idx, price, code, balance_after, request_id, at_ms) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
    "SELECT kind, idx, price, code, at_ms, request_id FROM items WHERE player_id = $1 "
    "ORDER BY kind, idx",
    "SELECT count(*) FROM items",
    audit_unpaid_items,
    audit_lost_items,
};

// A statement's text parameters. Values are copied, so temporaries are fine.
class Params {
 public:
  // Returns itself so that calls chain in the order of $1, $2 and so on; the order of the add
  // calls is the only link between a value and its placeholder.
  Params& add(std::string_view text) {
    values_.emplace_back(text);
    return *this;
  }
  Params& add(int64_t number) { return add(std::to_string(number)); }
  // The pointers lead into values_, so they hold only while this object lives and gets no further
  // add: growth of the vector moves the strings, and short ones keep their characters inside the
  // string object. Taking them all at the end, just before the statement is sent, avoids dangling
  // ones.
  std::vector<const char*> pointers() const {
    std::vector<const char*> out;
    for (const std::string& value : values_) out.push_back(value.c_str());
    return out;
  }
  int count() const { return int(values_.size()); }

 private:
  std::vector<std::string> values_;
};

// One array parameter, as PostgreSQL reads an array literal. Every element is
// quoted, so no text (a reason may hold quotes, commas and braces) can end its
// element early or start another.
class ArrayParam {
 public:
  // The text a"b becomes "a\"b" in the literal. An empty text becomes a pair of quotes, which is
  // an empty element and not a missing one, and the word NULL in quotes stays a text instead of
  // turning into an SQL null.
  ArrayParam& add(std::string_view text) {
    next();
    text_ += '"';
    for (char ch : text) {
      // Inside a quoted element only the quote and the backslash have a meaning of their own, so
      // these two get a backslash in front; commas and braces are plain characters there.
      if (ch == '"' || ch == '\\') text_ += '\\';
      text_ += ch;
    }
    text_ += '"';
    return *this;
  }
  // Digits and a minus sign need no quotes in an array literal.
  ArrayParam& add(int64_t number) {
    next();
    text_ += std::to_string(number);
    return *this;
  }
  ArrayParam& add_flag(bool flag) {
    next();
    text_ += flag ? 't' : 'f';
    return *this;
  }
  // Adds the closing brace to a copy, so the array can still grow afterwards. With no elements the
  // result is {}, whose array_length is NULL in PostgreSQL; change_balances coalesces that to 0
  // and loops over nothing.
  std::string text() const { return text_ + '}'; }

 private:
  // The text starts as a lone brace, so a length above 1 means an element is already there and a
  // comma is due. Each add must call this exactly once, before it writes.
  void next() {
    if (text_.size() > 1) text_ += ',';
  }
  std::string text_ = "{";
};

// Owns a PGresult.
class Rows {
 public:
  // The result may be null, which libpq returns when it could not even allocate one.
  // PQresultStatus reads null as a fatal error and PQclear ignores it, so ok() is false and the
  // destructor still works.
  explicit Rows(PGresult* result) : result_(result) {}
  // Leaves null behind, so the result is cleared once however often it is handed on, as noted()
  // does. Declaring this also removes the implicit copy, which would clear it twice.
  Rows(Rows&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  ~Rows() { PQclear(result_); }
  // A statement without rows, such as BEGIN or a plain UPDATE, ends in COMMAND_OK, and one that
  // returns rows, even none of them, in TUPLES_OK. An UPDATE that matched nothing is therefore ok
  // too; callers who care use RETURNING and look at size().
  bool ok() const {
    const auto status = PQresultStatus(result_);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  int size() const { return PQntuples(result_); }
  // The row must exist, so callers check size() first unless the query is an aggregate that yields
  // one row. An SQL null reads as an empty string here; null() tells the two apart.
  std::string text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column), size_t(PQgetlength(result_, row, column)));
  }
  // Parses the decimal text the server sends. An SQL null arrives as empty text and reads as 0, so
  // a column in which null has its own meaning, like hour_frees_at, must be asked with null()
  // first.
  int64_t integer(int row, int column) const {
    return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
  }
  // Empty when the failure arose in libpq and not on the server, as when the socket broke. noted()
  // then matches none of its codes, and lost() learns of the break from PQstatus instead.
  std::string sqlstate() const { return field(PG_DIAG_SQLSTATE); }
  std::string constraint() const { return field(PG_DIAG_CONSTRAINT_NAME); }
  bool null(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
  // Server messages end in a newline, which is trimmed so the text can stand inside a larger
  // message. Every failure becomes storage_error, the code that call() counts in errors_; refusals
  // by a game rule are made elsewhere and are not built from a PGresult.
  Error error() const {
    const char* message = result_ ? PQresultErrorMessage(result_) : "no result";
    std::string text = message && *message ? message : "postgresql error";
    while (!text.empty() && std::isspace((unsigned char)text.back())) text.pop_back();
    return make_error(errc::storage_error, text);
  }

 private:
  std::string field(int code) const {
    const char* value = result_ ? PQresultErrorField(result_, code) : nullptr;
    return value ? value : "";
  }
  PGresult* result_;
};

// One libpq connection with the flags that describe the current call on it. Statements set the
// flags through noted(), and call() reads them to decide between repeating, reconnecting and
// giving up. There is no lock inside: a Lease gives the connection to one thread at a time, and
// refresh() clears what the last call left.
class Connection {
 public:
  explicit Connection(PGconn* conn) : conn_(conn) {
    // "already exists, skipping" and the like are not worth a line on stderr.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  }
  ~Connection() { PQfinish(conn_); }

  // Prepared statements live in the server's session, so this runs again after every reconnect.
  // Preparing checks tables and functions, which is why open() applies the schema first. Passing
  // no parameter types leaves it to the server to infer them.
  Status prepare_all() {
    for (int i = 0; i < statement_count; ++i) {
      Rows rows(PQprepare(conn_, std::to_string(i).c_str(), statement_sql[i], 0, nullptr));
      if (!rows.ok()) return rows.error();
    }
    return Done{};
  }

  // The local vector keeps the pointers alive during the call. Null lengths and formats declare
  // every parameter to be text, and the final 0 asks for text results, which Rows relies on when
  // it parses numbers.
  Rows run(Statement statement, const Params& params = {}) {
    const auto values = params.pointers();
    return noted(Rows(PQexecPrepared(conn_, std::to_string(int(statement)).c_str(), params.count(),
                                     values.data(), nullptr, nullptr, 0)));
  }
  // Only the exact text COMMIT raises the flag, so transactions must end with that spelling. It is
  // set before sending, because a break while waiting for the answer already leaves the outcome
  // open. ROLLBACK does not set it: losing the connection there undoes the work just the same.
  Rows exec(const char* sql) {
    if (std::string_view(sql) == "COMMIT") committing_ = true;
    return noted(Rows(PQexec(conn_, sql)));
  }
  // A statement that commits by itself: should the connection break before its
  // answer arrives, whether it took is unknown.
  Rows run_committing(Statement statement, const Params& params) {
    // Set before the statement goes out, for the same reason as in exec(). It stays set until the
    // next refresh(), so the caller can still ask outcome_unknown() after run() has failed.
    committing_ = true;
    return run(statement, params);
  }

  // The call's transaction lost a serialization conflict or a deadlock: the
  // database rolled it back whole, so running it again from the start is safe.
  bool conflicted() const { return conflicted_; }
  // The caller saw a failure that rolled everything back and that another go
  // resolves, just like a serialization conflict.
  void note_conflict() { conflicted_ = true; }

  // Called before each use. An idle connection has nothing to read, so input
  // waiting on it means the server is saying goodbye (or closed it): open it again.
  // False when it had to be opened again and could not be: no server takes
  // writes now (a failover under way), so nothing should be sent.
  bool refresh() {
    // The flags describe one run of a call. If conflicted_ survived from the previous run, call()
    // would repeat work that has just succeeded or been refused for another reason; if committing_
    // did, a harmless break would look like a commit in doubt.
    committing_ = false;
    conflicted_ = false;
    refused_ = false;
    // The cheap local checks come first; the socket is polled only when libpq still believes in
    // the connection and no earlier statement marked it broken.
    if (PQstatus(conn_) == CONNECTION_OK && !broken_ && !closed_by_server()) return true;
    return reconnect();
  }
  // Leaves committing_ and conflicted_ as they are, so after it call() also runs refresh() before
  // the body goes again. Callers must read outcome_unknown() before this, since it clears refused_
  // and the broken state that the answer is built from.
  bool reconnect() {
    broken_ = false;
    refused_ = false;
    // Closes the connection and opens it again with the parameters it was made with, going through
    // the host list afresh. The new session knows no prepared statements, so success counts only
    // once prepare_all() has passed as well.
    PQreset(conn_);
    if (PQstatus(conn_) == CONNECTION_OK && prepare_all().ok()) return true;
    broken_ = true;  // tried again before the next use
    return false;
  }
  // The connection broke during this call.
  bool lost() const { return PQstatus(conn_) != CONNECTION_OK || broken_; }
  // A COMMIT was sent: if the connection broke after that, whether it took is
  // unknown, unless the server refused the writes outright.
  bool outcome_unknown() const { return committing_ && lost() && !refused_; }
  // Why the last attempt to open it failed, without the address's secrets.
  std::string failure() const { return PQerrorMessage(conn_); }
  PGconn* raw() const { return conn_; }

 private:
  // Called between uses, when no answer is due. It looks for input without blocking and tells a
  // closed socket from a harmless message that arrived unasked.
  bool closed_by_server() {
    pollfd waiting{PQsocket(conn_), POLLIN, 0};
    // A timeout of 0 only looks. Nothing waiting means nothing is known to be wrong, and a failing
    // poll is treated the same way: the next statement will show the truth.
    if (poll(&waiting, 1, 0) <= 0) return false;
    // Parameter reports arrive unasked too; only a dead socket counts.
    if (!PQconsumeInput(conn_) || PQstatus(conn_) != CONNECTION_OK) return true;
    char byte;
    // PQconsumeInput has just taken what was there, so on a live connection this finds nothing and
    // returns -1. It returns 0 only when the peer has closed its end. MSG_PEEK leaves a byte that
    // arrived in between for libpq to read.
    const ssize_t peeked = recv(PQsocket(conn_), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0;
  }

  // Every statement's result passes through here, apart from those of prepare_all(), so the flags
  // sum up the whole call: a later ROLLBACK that succeeds does not clear a conflict noted before
  // it. An empty SQLSTATE matches none of the cases.
  Rows noted(Rows rows) {
    if (!rows.ok()) {
      const std::string state = rows.sqlstate();
      // serialization_failure, deadlock_detected
      if (state == "40001" || state == "40P01") conflicted_ = true;
      // read_only_sql_transaction: this server is (now) a standby, or was told
      // to take no writes. The statement changed nothing; another server may be
      // the primary, and only a new connection can find it.
      if (state == "25006") broken_ = refused_ = true;
      // admin_shutdown, crash_shutdown, cannot_connect_now, and the connection
      // exceptions: the server is going away or already gone.
      if (state == "57P01" || state == "57P02" || state == "57P03" ||
          state.compare(0, 2, "08") == 0)
        broken_ = true;
    }
    return rows;
  }

  // Owned, and closed by the destructor. PQreset reopens it in place, so the pointer stays the
  // same for the life of this object.
  PGconn* conn_;
  // A commit may have been sent during this run.
  bool committing_ = false;
  bool conflicted_ = false;
  bool broken_ = false;
  // The server answered that it takes no writes. This overrides committing_ in outcome_unknown():
  // an explicit refusal means nothing was committed, so the call may run again on another server.
  bool refused_ = false;
};

// Every operation goes through call() or transaction(), which lease a connection and may run the
// given body more than once. A body must therefore start its results afresh on each run and leave
// nothing outside the database that a second run would double. Helpers ending in _on work on a
// connection the caller already holds; leasing a second one inside a body could wait for ever once
// the pool is empty.
class PostgresStorage : public Storage {
 public:
  // The two mutexes are taken one after the other and not nested, so no lock order between them
  // has to be kept. The depth adds changes waiting for a batch to callers waiting for a
  // connection: 5 queued changes and 2 waiting callers give 7. The counters are read one by one,
  // so they may be slightly out of step with each other.
  StorageStats stats() const override {
    StorageStats out;
    out.errors = errors_.load();
    out.retries = retries_.load();
    out.transactions = transactions_.load();
    out.batched = batched_.load();
    {
      std::lock_guard lock(changes_mutex_);
      out.queue_depth = int64_t(queued_.size());
    }
    std::lock_guard lock(mutex_);
    out.queue_depth += waiting_;
    return out;
  }

  // Runs before the storage is handed to anyone, hence without locks. The first failure ends it,
  // and the connections opened so far close with the object.
  Status open(const std::string& conninfo, int connections) {
    conninfo_ = conninfo;
    // A quarter of the pool may carry currency batches at once, leaving the rest to other calls:
    // 16 connections give 4 writers. With 3 the division gives 0, which is raised to 1, since with
    // no writer allowed every change would queue and none would ever lead.
    max_writers_ = std::max(1, connections / 4);
    for (int i = 0; i < connections; ++i) {
      auto conn = std::make_unique<Connection>(connect(conninfo));
      if (PQstatus(conn->raw()) != CONNECTION_OK)
        return make_error(errc::storage_error,
                          "cannot connect to PostgreSQL at " + redact_storage_url(conninfo) + ": " +
                              without_secret(PQerrorMessage(conn->raw()), conninfo));
      // Only the first connection applies the schema, and it must commit before any connection
      // prepares, because the statements name its tables and change_balances. If the script fails,
      // the connection is dropped with its transaction open and the server rolls all of it back.
      if (i == 0) {
        Rows rows = conn->exec("BEGIN");
        Rows created = conn->exec(schema);
        if (!created.ok()) return created.error();
        Rows committed = conn->exec("COMMIT");
        if (!committed.ok()) return committed.error();
      }
      if (Status s = conn->prepare_all(); !s) return s;
      // all_ owns the connection and idle_ only points at it, so a leased connection, absent from
      // idle_, still has its owner.
      idle_.push_back(conn.get());
      all_.push_back(std::move(conn));
    }
    return Done{};
  }

  Result<std::optional<PlayerRecord>> find_player(std::string_view custom_id) override {
    return call<std::optional<PlayerRecord>>(
        [&](Connection& c) { return find_player_on(c, custom_id); });
  }

  // Finds or makes the account of a device identifier; the flag in the receipt says whether it was
  // made now. The link is looked up first, since it decides which account a device enters. Only
  // without a link is a player inserted, with its link, starting balances and their ledger entries
  // in one transaction, so no half-made account is ever visible.
  Result<CreatedPlayer> create_player(std::string_view custom_id, int64_t now_ms,
                                      const Balances& starting) override {
    return transaction<CreatedPlayer>([&](Connection& c) -> Result<CreatedPlayer> {
      auto linked = find_player_on(c, custom_id);
      if (!linked) return linked.error();
      if (linked.value()) return CreatedPlayer{*linked.value(), false};
      Rows inserted = c.run(insert_player_stmt, Params().add(custom_id).add(now_ms));
      if (!inserted.ok()) return inserted.error();
      // ON CONFLICT DO NOTHING returned no id, so a player with this custom_id exists although no
      // link was found above. If another request is inserting it right now, the insert waits for
      // that one to commit before it reports the conflict.
      if (inserted.size() == 0) {
        // Made a moment ago by another request, or the account this device
        // made before it was linked elsewhere and unlinked: it goes back there.
        Rows own = c.run(find_own_player_stmt, Params().add(custom_id));
        if (!own.ok()) return own.error();
        if (own.size() == 0) return make_error(errc::storage_error, "the player vanished");
        const PlayerRecord player = player_of(own, 0);
        // Taking the account's lock may mean waiting for another login that is restoring the same
        // link. The lookup is therefore repeated under the lock; without that, both would write
        // the link and log the return of the device twice.
        if (Status s = done(c.run(lock_player_stmt, Params().add(player.id))); !s) return s.error();
        auto again = find_player_on(c, custom_id);
        if (!again) return again.error();
        if (again.value()) return CreatedPlayer{*again.value(), false};
        if (Status s = link_on(c, player.id, custom_id, now_ms); !s) return s.error();
        if (Status s = event_on(c, player.id, now_ms, "link", custom_id, "login",
                                "back to the account it made");
            !s)
          return s.error();
        return CreatedPlayer{player, false};
      }
      // Built from what was inserted: an empty country and a location time of 0 are the column
      // defaults in the schema, so no further read is needed.
      PlayerRecord player{inserted.integer(0, 0), std::string(custom_id), now_ms, "", 0};
      if (Status s = link_on(c, player.id, custom_id, now_ms); !s) return s.error();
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

  // Stores a login ticket and keeps at most max_live per player, returning the hashes it threw
  // out. Expired tickets of all players are purged first so that they do not take up places.
  // Everything is one transaction: if a later step fails, the new ticket does not exist either.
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
      // Keeps the tickets that expire last. With max_live 3 and expiries 40, 30, 20 and 10, OFFSET
      // 3 skips the first three and the one expiring at 10 is deleted. The new ticket is already
      // in the table and competes like the others, so it goes itself if it expires soonest.
      Rows evicted = c.run(evict_tickets_stmt, Params().add(player_id).add(int64_t(max_live)));
      if (!evicted.ok()) return evicted.error();
      Hashes out;
      for (int i = 0; i < evicted.size(); ++i) out.push_back(evicted.text(i, 0));
      return out;
    });
  }

  // A ticket is good while expires_ms is greater than now_ms; at the very millisecond it is gone.
  // An expired ticket and an unknown one both give an empty optional, and only a database failure
  // gives an error.
  Result<std::optional<TicketRecord>> find_ticket(std::string_view hash, int64_t now_ms) override {
    return call<std::optional<TicketRecord>>(
        [&](Connection& c) -> Result<std::optional<TicketRecord>> {
          Rows rows = c.run(find_ticket_stmt, Params().add(hash).add(now_ms));
          if (!rows.ok()) return rows.error();
          if (rows.size() == 0) return std::optional<TicketRecord>();
          return std::optional<TicketRecord>(TicketRecord{rows.integer(0, 0), rows.integer(0, 1)});
        });
  }

  // Deleting a hash that is not there succeeds too, so revoking twice is harmless.
  Status revoke_ticket(std::string_view hash) override {
    return call<Done>(
        [&](Connection& c) { return done(c.run(revoke_ticket_stmt, Params().add(hash))); });
  }

  // The table's CHECK keeps balances between 0 and 2147483647, so the narrowing to 32 bits loses
  // nothing. A player without rows gets an empty map.
  Result<Balances> balances(int64_t player_id) override {
    return call<Balances>([&](Connection& c) -> Result<Balances> {
      Rows rows = c.run(balances_stmt, Params().add(player_id));
      if (!rows.ok()) return rows.error();
      Balances out;
      for (int i = 0; i < rows.size(); ++i) out[rows.text(i, 0)] = int32_t(rows.integer(i, 1));
      return out;
    });
  }

  // Group commit: a change runs at once while fewer than `max_writers_`
  // batches are out; otherwise it waits, and the next batch to go carries every
  // change waiting then in one autocommitted statement, so one round trip and
  // one commit serve them all. Each is answered once its batch committed.
  Result<ChangeReceipt> change_balance(const BalanceChange& change) override {
    // Shared, so that whoever answers it may still be telling it when it returns.
    auto me = std::make_shared<PendingChange>();
    // Only a pointer: the caller's change stays valid because this call does not return before the
    // batch that carries it has been run and answered.
    me->change = &change;
    std::unique_lock lock(changes_mutex_);
    // The slot is checked and taken under one lock, so writers_ cannot pass the limit. Whoever
    // takes it leads a batch on its own thread; there is no background thread.
    if (writers_ < max_writers_) {
      ++writers_;
    } else {
      queued_.push_back(me);
      lock.unlock();
      // Blocks without the queue's lock. Two things can wake it: its answer, filled in by the
      // leader that carried it, or the order to lead. In the second case the thread that woke it
      // has already taken it off the queue and counted it in writers_, so it must not do either
      // again.
      if (me->wait() == PendingChange::answered) return std::move(*me->answer);
      lock.lock();
    }
    // The leader's own change is always at index 0, so the loop that answers the others starts at
    // 1 and the leader returns answers[0] itself.
    std::vector<std::shared_ptr<PendingChange>> batch{me};
    // Counts the leader too: with 10 changes waiting and a limit of 8, it takes 7 of them and
    // leaves 3 for the next batch, oldest first.
    while (!queued_.empty() && batch.size() < max_batch) {
      batch.push_back(std::move(queued_.front()));
      queued_.pop_front();
    }
    lock.unlock();
    // No lock is held during the round trip, so new changes can queue up meanwhile; they are what
    // fills the next batch.
    std::vector<Result<ChangeReceipt>> answers = run_batch(batch);
    for (size_t i = 1; i < batch.size(); ++i) {
      // The answer must be in place before tell(), as the waiter moves it out as soon as it wakes.
      // From then on its change may be gone, because its caller has returned, so neither may be
      // touched after this.
      batch[i]->answer = std::move(answers[i]);
      batch[i]->tell(PendingChange::answered);
    }
    std::vector<std::shared_ptr<PendingChange>> leaders;
    lock.lock();
    --writers_;
    // Passes the freed slot on. Without this, queued changes would sleep on when no new one
    // happens to arrive. The count is raised here on behalf of the new leader, so a change
    // arriving before it wakes finds the slot taken and queues up, instead of pushing the number
    // of batches past the limit.
    while (writers_ < max_writers_ && !queued_.empty()) {
      leaders.push_back(std::move(queued_.front()));
      queued_.pop_front();
      ++writers_;
    }
    lock.unlock();
    // Told after unlocking, since a new leader takes the queue's lock first thing to collect its
    // batch.
    for (auto& next : leaders) next->tell(PendingChange::leads);
    return std::move(answers[0]);
  }

  // Gives the newest entries up to the limit, but oldest first: with ids 1 to 5 and a limit of 2
  // the inner query picks 5 and 4, and the outer one returns 4, 5.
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

  // Compares every balance with the sum of its ledger entries, and purchases with their payments,
  // without holding up writers.
  Result<LedgerAudit> audit_ledger() override {
    return call<LedgerAudit>([&](Connection& c) -> Result<LedgerAudit> {
      // One snapshot, so balances and ledger come from the same moment.
      if (Status s = done(c.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")); !s)
        return s.error();
      Result<LedgerAudit> audit = audit_on(c);
      // Rolled back whether the audit succeeded or not. A read-only transaction has nothing to
      // commit, and the connection must not go back to the pool with one still open. As no COMMIT
      // is sent, a connection lost on the way lets call() run the whole audit again.
      c.exec("ROLLBACK");
      return audit;
    });
  }

  Result<std::vector<PlayerRecord>> players() override {
    return call<std::vector<PlayerRecord>>([&](Connection& c) -> Result<std::vector<PlayerRecord>> {
      Rows rows = c.run(players_stmt);
      if (!rows.ok()) return rows.error();
      std::vector<PlayerRecord> out;
      for (int i = 0; i < rows.size(); ++i)
        out.push_back(PlayerRecord{rows.integer(i, 0), rows.text(i, 1), rows.integer(i, 2),
                                   rows.text(i, 3), rows.integer(i, 4)});
      return out;
    });
  }

  // No keys means all of them. Otherwise each key is a query of its own, and a key the player does
  // not have is simply absent from the map.
  Result<StringMap> user_data(int64_t player_id, const std::vector<std::string>& keys) override {
    return call<StringMap>([&](Connection& c) -> Result<StringMap> {
      StringMap out;
      if (keys.empty()) return collect(c.run(user_data_all_stmt, Params().add(player_id)), out);
      for (const std::string& key : keys)
        if (auto r = collect(c.run(user_data_key_stmt, Params().add(player_id).add(key)), out); !r)
          return r;
      return out;
    });
  }

  // Removes and writes a player's entries as one step. The guard sees the stored values of just
  // the keys to be touched, before any change, and may refuse. Whatever fails, the guard, a
  // statement or the budget, rolls all of it back. After a conflict or a lost connection the body
  // runs again, so the guard can be called more than once for one update.
  Status update_user_data(int64_t player_id, const StringMap& set,
                          const std::vector<std::string>& remove, const UserDataBudget& budget,
                          int64_t now_ms, const UserDataGuard& guard) override {
    return transaction<Done>([&](Connection& c) -> Status {
      // One writer per player at a time, so the entry count below is exact.
      if (Status s = done(c.run(lock_player_stmt, Params().add(player_id))); !s) return s;
      if (guard) {
        StringMap current;
        std::vector<std::string> keys = remove;
        for (const auto& entry : set) keys.push_back(entry.first);
        for (const std::string& key : keys)
          if (auto r =
                  collect(c.run(user_data_key_stmt, Params().add(player_id).add(key)), current);
              !r)
            return r.error();
        if (Status s = guard(current); !s) return s;
      }
      // Removals go first, so a key named in both lists ends up with its new value.
      for (const std::string& key : remove)
        if (Status s = done(c.run(user_data_delete_stmt, Params().add(player_id).add(key))); !s)
          return s;
      for (const auto& [key, value] : set) {
        Status s = done(
            c.run(user_data_upsert_stmt, Params().add(player_id).add(key).add(value).add(now_ms)));
        if (!s) return s;
      }
      // Measured after the writes and inside the transaction, so it judges the entries as they
      // would be left, replaced values and removals included. An error here makes in_transaction()
      // roll the writes back.
      return user_data_fits(c, player_id, budget);
    });
  }

  // The size is counted in bytes of keys and values together, not in characters. It is only exact
  // while the caller holds the player's lock; otherwise another writer could add entries after the
  // count.
  Status user_data_fits(Connection& c, int64_t player_id, const UserDataBudget& budget) {
    Rows count = c.run(user_data_count_stmt, Params().add(player_id));
    if (!count.ok()) return count.error();
    return judge_user_data_size(budget, count.integer(0, 0), count.integer(0, 1));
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

  // Returns true when this call did the seeding. The marker's insert yields a row only for the
  // first call ever, and marker and entries commit together. Of two servers starting at once, the
  // second waits on the marker and then either finds it and returns false or, if the first rolled
  // back, seeds the data itself. Title data changed later is thus not reset by a restart.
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

  Status add_event(int64_t player_id, const EventInput& event, int64_t now_ms,
                   int64_t bytes_per_day) override {
    // In a transaction, so a connection lost before COMMIT is retried and one
    // lost during it is not: an event is never recorded twice.
    return transaction<Done>([&](Connection& c) -> Status {
      if (bytes_per_day > 0) {
        // Whole days since the epoch, so every player's budget starts over at the same moment,
        // midnight UTC.
        const int64_t day = now_ms / day_ms;
        // One statement drops the counts of earlier days, adds this event's bytes and returns the
        // new total. The upsert locks the row until the commit, so two events of one player cannot
        // both fit into the same remaining space.
        Rows used =
            c.run(event_usage_stmt, Params().add(player_id).add(day).add(event_bytes(event)));
        if (!used.ok()) return used.error();
        // The total already includes this event. With a budget of 1000 and 900 used, an event of
        // 100 bytes passes and one of 200 gives 1100 and is refused; the rollback takes its bytes
        // off again, leaving 900.
        if (used.integer(0, 0) > bytes_per_day) return event_budget_reached(bytes_per_day, now_ms);
      }
      return done(c.run(add_event_stmt, Params()
                                            .add(player_id)
                                            .add(event.service)
                                            .add(event.event)
                                            .add(event.time)
                                            .add(event.payload)
                                            .add(now_ms)));
    });
  }

  // Newest first, unlike ledger().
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

  // Reads the named keys under the player's lock, lets the callback work out new values from them,
  // and writes those. Keys without a stored value are absent from what the callback gets. It must
  // depend only on its argument, because a retried transaction calls it again with values read
  // afresh.
  Status merge_user_data(int64_t player_id, const std::vector<std::string>& keys,
                         const UserDataBudget& budget, int64_t now_ms,
                         const UserDataMerge& merge) override {
    return transaction<Done>([&](Connection& c) -> Status {
      // One writer per player at a time: what the merge reads stays true until it is written.
      if (Status s = done(c.run(lock_player_stmt, Params().add(player_id))); !s) return s;
      StringMap current;
      for (const std::string& key : keys)
        if (auto r = collect(c.run(user_data_key_stmt, Params().add(player_id).add(key)), current);
            !r)
          return r.error();
      auto merged = merge(current);
      if (!merged) return merged.error();
      for (const auto& [key, value] : merged.value()) {
        Status s = done(
            c.run(user_data_upsert_stmt, Params().add(player_id).add(key).add(value).add(now_ms)));
        if (!s) return s;
      }
      // Nothing was written, so the size cannot have grown and the budget need not be checked.
      if (merged.value().empty()) return Done{};
      return user_data_fits(c, player_id, budget);
    });
  }

  // Buys an item: the payment, its ledger entry and the item commit together or not at all. The
  // order of the checks matters: first whether the request is a repeat, then whether its key was
  // used for something else, then whether the balance exists, whether the item is owned, and last
  // whether the price can be paid.
  Result<PurchaseReceipt> purchase_item(const ItemPurchase& p) override {
    return transaction<PurchaseReceipt>([&](Connection& c) -> Result<PurchaseReceipt> {
      // The balance row's lock orders this purchase with every other change of
      // the currency, the batched ones too: what is read below stays true.
      Rows held = c.run(balance_lock_stmt, Params().add(p.player_id).add(p.code));
      if (!held.ok()) return held.error();
      // Asked before ownership: a client repeating a purchase that succeeded already owns the
      // item, and must get its first receipt back instead of a refusal.
      Rows earlier = c.run(item_by_request_stmt, Params().add(p.player_id).add(p.request_id));
      if (!earlier.ok()) return earlier.error();
      if (earlier.size() > 0)
        return replayed_purchase(p, item_of_row(earlier, 0), earlier.integer(0, 6));
      // No purchase has this key, so a ledger entry that carries it belongs to a different kind of
      // change. Going on would run into the unique index on player and request id when the payment
      // is recorded.
      Rows keyed = c.run(ledger_by_request_stmt, Params().add(p.player_id).add(p.request_id));
      if (!keyed.ok()) return keyed.error();
      if (keyed.size() > 0) return key_reused_for_another_change();
      if (held.size() == 0) return balance_refusal(false, -p.price);
      Rows owned =
          c.run(item_owned_stmt, Params().add(p.player_id).add(p.kind).add(int64_t(p.index)));
      if (!owned.ok()) return owned.error();
      if (owned.size() > 0) return already_owned_refusal(p);
      // The locked balance. It stays the final one when the price is 0: a free item moves no
      // currency and gets no ledger entry.
      int64_t balance = held.integer(0, 0);
      if (p.price > 0) {
        const BalanceChange payment = purchase_payment(p);
        // The UPDATE checks the bounds itself. With a balance of 50 and a delta of -80 the result
        // would be -30, so no row matches. As the row is known to exist and is locked, an empty
        // result can only mean the bounds.
        Rows paid =
            c.run(balance_apply_stmt, Params().add(p.player_id).add(p.code).add(payment.delta));
        if (!paid.ok()) return paid.error();
        if (paid.size() == 0) return balance_refusal(true, payment.delta);
        balance = paid.integer(0, 0);
        if (Status s = record(c, payment, balance); !s) return s.error();
      }
      // Keeps the balance after the purchase with the item, so that a later repeat of the request
      // can be answered with the same figure although the balance has moved on since.
      Status stored = done(c.run(item_insert_stmt, Params()
                                                       .add(p.player_id)
                                                       .add(p.kind)
                                                       .add(int64_t(p.index))
                                                       .add(p.price)
                                                       .add(p.code)
                                                       .add(balance)
                                                       .add(p.request_id)
                                                       .add(p.now_ms)));
      if (!stored) return stored.error();
      return PurchaseReceipt{int32_t(balance), false, item_of(p)};
    });
  }

  Result<std::vector<OwnedItem>> items(int64_t player_id) override {
    return call<std::vector<OwnedItem>>([&](Connection& c) -> Result<std::vector<OwnedItem>> {
      Rows rows = c.run(items_list_stmt, Params().add(player_id));
      if (!rows.ok()) return rows.error();
      std::vector<OwnedItem> out;
      for (int i = 0; i < rows.size(); ++i) out.push_back(item_of_row(rows, i));
      return out;
    });
  }

  Result<std::vector<AccountLink>> links(int64_t player_id) override {
    return call<std::vector<AccountLink>>([&](Connection& c) -> Result<std::vector<AccountLink>> {
      Rows rows = c.run(links_list_stmt, Params().add(player_id));
      if (!rows.ok()) return rows.error();
      std::vector<AccountLink> out;
      for (int i = 0; i < rows.size(); ++i)
        out.push_back(AccountLink{rows.text(i, 0), rows.integer(i, 1)});
      return out;
    });
  }

  // A player has at most one code of each kind, so a new one replaces the old in the same
  // transaction; without the delete, the unique index on player and kind would refuse it. The
  // player's lock lines up two requests for a code. The purge passes over codes whose expires_ms
  // is 0, which do not expire.
  Status put_code(int64_t player_id, std::string_view kind, std::string_view hash,
                  int64_t expires_ms, int64_t now_ms, std::string_view origin) override {
    return transaction<Done>([&](Connection& c) -> Status {
      if (Status s = done(c.run(lock_player_stmt, Params().add(player_id))); !s) return s;
      if (Status s = done(c.run(code_purge_stmt, Params().add(now_ms))); !s) return s;
      if (Status s = done(c.run(code_replace_stmt, Params().add(player_id).add(kind))); !s)
        return s;
      Status s =
          done(c.run(code_insert_stmt,
                     Params().add(hash).add(player_id).add(kind).add(expires_ms).add(now_ms)));
      if (!s) return s;
      return event_on(c, player_id, now_ms, std::string(kind) + " code", "", origin, "");
    });
  }

  // Only looks, without a lock, so the code may be used or replaced right after. redeem_code()
  // reads it again under a lock before acting on it.
  Result<std::optional<CodeRecord>> find_code(std::string_view hash, int64_t now_ms) override {
    return call<std::optional<CodeRecord>>(
        [&](Connection& c) { return code_on(c, code_find_stmt, hash, now_ms); });
  }

  // Links a device to the account a code belongs to, moving it there if it was linked elsewhere,
  // and returns that account. It locks the code first, so two uses of one code take turns and the
  // second sees used_by as the first left it. Then it locks both accounts, so their links hold
  // still while they are counted and moved.
  Result<int64_t> redeem_code(std::string_view hash, std::string_view custom_id, int64_t now_ms,
                              std::string_view origin) override {
    return transaction<int64_t>([&](Connection& c) -> Result<int64_t> {
      auto code = code_on(c, code_lock_stmt, hash, now_ms);
      if (!code) return code.error();
      if (!code.value()) return unusable_code();
      const CodeRecord found = *code.value();
      auto current = link_of(c, custom_id);
      if (!current) return current.error();
      // The account the device would leave. A device without a link has none, so the target stands
      // in for it and lock_players() just locks the same row twice, which costs a statement and
      // does no harm.
      const int64_t left = current.value().value_or(found.player_id);
      if (Status s = lock_players(c, left, found.player_id); !s) return s.error();
      current = link_of(c, custom_id);  // as it stands now that both accounts are held
      if (!current) return current.error();
      // Tested before used_by, so a device that repeats a redemption whose answer it missed gets
      // the same success again, although the code is marked as used by then.
      if (current.value() == found.player_id) return found.player_id;
      if (!found.used_by.empty()) return unusable_code();
      // Between the first look and the locks another request linked the device to a third account,
      // which is not locked here. Carrying on would count the links of the wrong account. A link
      // that merely vanished is fine: the device then has nothing to leave.
      if (current.value() && *current.value() != left)
        return make_error(errc::storage_error, "the device moved meanwhile; try again");
      std::string detail;
      if (current.value()) {
        auto others = link_count_on(c, left);
        if (!others) return others.error();
        // A device may leave its account only as that account's sole link; with a second device on
        // it, the move is refused.
        if (others.value() > 1) return linked_elsewhere();
        detail = "; left account " + std::to_string(left);
        // The move is logged on both accounts, each entry naming the other, so either history can
        // be followed alone.
        if (Status s = event_on(c, left, now_ms, "unlink", custom_id, origin,
                                "joined account " + std::to_string(found.player_id));
            !s)
          return s.error();
      }
      if (Status s = link_on(c, found.player_id, custom_id, now_ms); !s) return s.error();
      if (Status s = event_on(c, found.player_id, now_ms, "link", custom_id, origin,
                              found.kind + " code" + detail);
          !s)
        return s.error();
      // Only a code of this kind is spent by its use. The others stay as they are, so they work
      // again until they expire or are replaced.
      if (found.kind == code_kind::link)
        if (Status s = done(c.run(code_use_stmt, Params().add(hash).add(custom_id))); !s)
          return s.error();
      return found.player_id;
    });
  }

  // The player's lock makes the count of links trustworthy: without it, two requests removing two
  // different devices could each see 2 links, and both go ahead and leave the account with none.
  Status unlink_device(int64_t player_id, std::string_view custom_id, int64_t now_ms,
                       std::string_view origin) override {
    return transaction<Done>([&](Connection& c) -> Status {
      if (Status s = done(c.run(lock_player_stmt, Params().add(player_id))); !s) return s;
      auto current = link_of(c, custom_id);
      if (!current) return current.error();
      // An unlinked device gives an empty optional, which differs from any id, so it is refused
      // here like one that belongs to another account.
      if (current.value() != player_id) return not_linked_here();
      auto count = link_count_on(c, player_id);
      if (!count) return count.error();
      if (count.value() <= 1) return only_way_in();
      if (Status s = done(c.run(unlink_stmt, Params().add(custom_id))); !s) return s;
      return event_on(c, player_id, now_ms, "unlink", custom_id, origin, "");
    });
  }

  Result<std::vector<AccountEvent>> account_events(int64_t player_id) override {
    return call<std::vector<AccountEvent>>([&](Connection& c) -> Result<std::vector<AccountEvent>> {
      Rows rows = c.run(account_events_stmt, Params().add(player_id));
      if (!rows.ok()) return rows.error();
      std::vector<AccountEvent> out;
      for (int i = 0; i < rows.size(); ++i)
        out.push_back(AccountEvent{rows.integer(i, 0), rows.text(i, 1), rows.text(i, 2),
                                   rows.text(i, 3), rows.text(i, 4)});
      return out;
    });
  }

  // Writes a single row in meta through the ordinary transaction path. A read would also succeed
  // on a standby; the write makes such a server refuse, and call() then looks for one that accepts
  // it.
  Status probe_write(int64_t now_ms) override {
    return transaction<Done>([&](Connection& c) {
      return done(c.run(probe_stmt, Params().add(std::to_string(now_ms))));
    });
  }

 private:
  // A connection taken from the pool for one call.
  class Lease {
   public:
    // Waits without a time limit until a connection is free. Code that already holds a lease must
    // not take another, or callers could end up waiting for each other.
    explicit Lease(PostgresStorage& owner) : owner_(owner) {
      std::unique_lock lock(owner_.mutex_);
      // Counted even when no wait follows, but stats() reads the figure under the same mutex,
      // which is released only while really waiting, so it sees none but true waiters.
      ++owner_.waiting_;
      owner_.available_.wait(lock, [&] { return !owner_.idle_.empty(); });
      --owner_.waiting_;
      // Takes the connection returned last, so under light load a few are used again and again and
      // the rest rest idle.
      conn_ = owner_.idle_.back();
      owner_.idle_.pop_back();
      lock.unlock();
      // After unlocking, because opening a connection again can take seconds and would otherwise
      // keep everyone away from the pool.
      ready_ = conn_->refresh();
    }
    // The connection goes back even when it is broken; the next lease finds that out in refresh()
    // and opens it again. The pool thus keeps its size through an outage.
    ~Lease() {
      {
        std::lock_guard lock(owner_.mutex_);
        owner_.idle_.push_back(conn_);
      }
      owner_.available_.notify_one();
    }
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_; }
    // False when the connection could not be opened again.
    bool ready() const { return ready_; }

   private:
    PostgresStorage& owner_;
    Connection* conn_;
    bool ready_ = false;
  };

  // Runs `body` on a leased connection. When the connection broke under it
  // before any COMMIT went out, or the server refused to write, nothing took
  // effect, so it runs once more on the connection opened again (which, through
  // a multi-host address with target_session_attrs=read-write, reaches the
  // primary of the moment); after a COMMIT only the caller's retry (with its
  // idempotency key) can tell, so the call fails with a retryable error.
  //
  // At SERIALIZABLE (or on a distributed database, which runs nothing weaker) a
  // transaction may lose to a concurrent one; the database then rolled it back,
  // so it runs again after a short, growing, randomised pause.
  template <class T, class Body>
  Result<T> call(Body body) {
    Lease c(*this);
    if (!c.ready()) return unreachable(*c);
    Result<T> result = body(*c);
    // Conflicts only: the connection still works, so the body runs again on it, up to max_attempts
    // runs in all. A broken connection leaves the loop and is handled below.
    for (int attempt = 1; !result.ok() && c->conflicted() && !c->lost() && attempt < max_attempts;
         ++attempt) {
      ++retries_;
      std::this_thread::sleep_for(std::chrono::microseconds(retry_pause_us(attempt)));
      // Clears the conflict flag, so the condition above judges the next run alone. Should the
      // connection have died during the pause and not reopen, the body fails on it and lost() ends
      // the loop.
      c->refresh();
      result = body(*c);
    }
    // Refusals such as too low a balance carry other codes and are no errors of the storage.
    // Failures on a lost connection are left out here, as the run below may still succeed.
    if (!result.ok() && !c->lost() && result.error().code == errc::storage_error) ++errors_;
    // Returns a success, a failure on a working connection, and a failure after which the commit
    // is in doubt. Running that last one again could apply it twice.
    if (result.ok() || !c->lost() || c->outcome_unknown()) return result;
    // Both are needed: reconnect() opens the connection, and refresh() then clears the flags the
    // broken run left behind, above all committing_, which would otherwise count against the
    // second run.
    if (!c->reconnect() || !c->refresh()) return unreachable(*c);
    // The last try. Whatever it gives is the answer, a conflict or another break included.
    result = body(*c);
    if (!result.ok() && result.error().code == errc::storage_error) ++errors_;
    return result;
  }

  // No server took the connection: the database is down or between primaries.
  // Nothing was sent, and a second later one may have taken over.
  Error unreachable(const Connection& c) {
    // Says why the connection failed with the address's secrets taken out, and suggests coming
    // back after a second.
    ++errors_;
    std::string why = without_secret(c.failure(), conninfo_);
    while (!why.empty() && std::isspace((unsigned char)why.back())) why.pop_back();
    Error error = make_error(errc::storage_error, "no database server takes writes now: " + why);
    error.retry_after_ms = 1000;
    return error;
  }

  // Doubles the upper bound with each attempt and draws from its upper half: attempt 1 waits 100
  // to 200 microseconds, attempt 5 waits 1600 to 3200, and from attempt 9 on, where 51200 meets
  // the cap, 25 to 50 milliseconds. Limiting the shift to 10 keeps the number small for any
  // attempt. A generator per thread needs no lock, and its random seed keeps rivals from waking in
  // step.
  static int64_t retry_pause_us(int attempt) {
    thread_local std::minstd_rand random(std::random_device{}());
    const int64_t most = std::min<int64_t>(100 << std::min(attempt, 10), 50'000);
    return most / 2 + int64_t(random() % uint64_t(most / 2 + 1));
  }

  // The transaction sits inside call(), not around it, so each repeat starts with a BEGIN of its
  // own.
  template <class T, class Body>
  Result<T> transaction(Body body) {
    return call<T>([&](Connection& c) { return in_transaction<T>(c, [&] { return body(c); }); });
  }

  static Status done(const Rows& rows) {
    if (!rows.ok()) return rows.error();
    return Done{};
  }

  // Adds the rows to what the map already holds, so callers can gather key after key in it; a
  // repeated key takes the later value. The returned map is a copy of everything so far, and
  // callers in a loop only look at whether it is an error.
  static Result<StringMap> collect(const Rows& rows, StringMap& out) {
    if (!rows.ok()) return rows.error();
    for (int i = 0; i < rows.size(); ++i) out[rows.text(i, 0)] = rows.text(i, 1);
    return out;
  }

  // Commits when the body succeeds and rolls back when it gives any error, a plain refusal
  // included. Bodies can therefore write first and judge afterwards.
  template <class T, class Body>
  Result<T> in_transaction(Connection& c, Body body) {
    if (Status s = done(c.exec("BEGIN")); !s) return s.error();
    Result<T> result = body();
    if (!result.ok()) {
      // Its result does not matter: either the connection works and leaves the transaction, or it
      // broke and the server ends the transaction by itself. The error worth reporting is the
      // body's. Without the ROLLBACK, the next user of the connection would inherit the open
      // transaction.
      c.exec("ROLLBACK");
      return result;
    }
    if (Status s = done(c.exec("COMMIT")); !s) {
      c.exec("ROLLBACK");
      return s.error();
    }
    // Commits and the changes they carried are counted apart. An ordinary transaction adds 1 to
    // each, while run_batch() adds its whole size to the second, so batched_ over transactions_
    // shows how many changes share a commit.
    ++transactions_;
    ++batched_;
    return result;
  }

  // Goes through the links, so the record is that of the account the device now enters, and its
  // custom_id may differ from the one asked for.
  Result<std::optional<PlayerRecord>> find_player_on(Connection& c, std::string_view custom_id) {
    Rows rows = c.run(find_player_stmt, Params().add(custom_id));
    if (!rows.ok()) return rows.error();
    if (rows.size() == 0) return std::optional<PlayerRecord>();
    return std::optional<PlayerRecord>(player_of(rows, 0));
  }

  // Expects id, custom_id, created_ms, country_code and location_ms in this order, as both lookups
  // of a single player select them.
  static PlayerRecord player_of(const Rows& rows, int row) {
    return PlayerRecord{rows.integer(row, 0), rows.text(row, 1), rows.integer(row, 2),
                        rows.text(row, 3), rows.integer(row, 4)};
  }

  // Serves two queries that begin with the same six columns; item_by_request_stmt adds the balance
  // as a seventh, which this leaves alone.
  static OwnedItem item_of_row(const Rows& rows, int row) {
    return OwnedItem{rows.text(row, 0), int32_t(rows.integer(row, 1)), rows.integer(row, 2),
                     rows.text(row, 3), rows.integer(row, 4),          rows.text(row, 5)};
  }

  // Makes the link or moves an existing one to this player. It checks nothing itself, so whether
  // the device may leave its old account must be settled before.
  static Status link_on(Connection& c, int64_t player_id, std::string_view custom_id,
                        int64_t now_ms) {
    return done(c.run(link_upsert_stmt, Params().add(custom_id).add(player_id).add(now_ms)));
  }

  static Status event_on(Connection& c, int64_t player_id, int64_t now_ms, std::string_view action,
                         std::string_view custom_id, std::string_view origin,
                         std::string_view detail) {
    return done(c.run(
        account_event_stmt,
        Params().add(player_id).add(now_ms).add(action).add(custom_id).add(origin).add(detail)));
  }

  // The statement decides whether the row is only read or also locked; both take the same
  // parameters and give the same columns. An unknown code and an expired one are alike empty.
  static Result<std::optional<CodeRecord>> code_on(Connection& c, Statement statement,
                                                   std::string_view hash, int64_t now_ms) {
    Rows rows = c.run(statement, Params().add(hash).add(now_ms));
    if (!rows.ok()) return rows.error();
    if (rows.size() == 0) return std::optional<CodeRecord>();
    return std::optional<CodeRecord>(
        CodeRecord{rows.integer(0, 0), rows.text(0, 1), rows.integer(0, 2), rows.text(0, 3)});
  }

  // Accounts are locked in id order, so two calls never wait on each other in a cycle.
  static Status lock_players(Connection& c, int64_t a, int64_t b) {
    // A call moving a device from account 7 to 3 and one moving another from 3 to 7 both lock 3
    // first, so one simply waits for the other.
    for (int64_t id : {std::min(a, b), std::max(a, b)})
      if (Status s = done(c.run(lock_player_stmt, Params().add(id))); !s) return s;
    return Done{};
  }

  static Result<std::optional<int64_t>> link_of(Connection& c, std::string_view custom_id) {
    Rows rows = c.run(link_of_stmt, Params().add(custom_id));
    if (!rows.ok()) return rows.error();
    if (rows.size() == 0) return std::optional<int64_t>();
    return std::optional<int64_t>(rows.integer(0, 0));
  }

  // A count without GROUP BY gives one row even for a player without links, so row 0 can be read
  // without looking at size().
  static Result<int64_t> link_count_on(Connection& c, int64_t player_id) {
    Rows rows = c.run(link_count_stmt, Params().add(player_id));
    if (!rows.ok()) return rows.error();
    return rows.integer(0, 0);
  }

  // Adds the currencies the player does not have yet and leaves existing balances untouched, so it
  // can run again at any time.
  Status ensure_on(Connection& c, int64_t player_id, const Balances& starting, int64_t now_ms) {
    for (const auto& [code, balance] : starting) {
      Rows inserted =
          c.run(ensure_balance_stmt, Params().add(player_id).add(code).add(int64_t(balance)));
      if (!inserted.ok()) return inserted.error();
      // No row back means the balance existed already, so its start was recorded earlier and a
      // second entry would falsify the sum. A start of 0 needs no entry: the audit treats a
      // missing sum as 0.
      if (inserted.size() == 0 || balance == 0) continue;
      const BalanceChange start = starting_balance(player_id, code, balance, now_ms);
      if (Status s = record(c, start, balance); !s) return s;
    }
    return Done{};
  }

  // Does for single transactions what change_balances does for batches, and the two must stay
  // alike: a ledger entry for every change, and a client's gain added to its minute. Call it in
  // the transaction that changed the balance, with the balance after the change; otherwise the sum
  // of the ledger and the balance drift apart.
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
    // Only what a client gains counts against the rolling limits. Spending and changes from other
    // sources end here with the ledger entry. run_batch() uses the same condition for its counted
    // flags.
    if (!logged || change.source != source::client || change.delta <= 0) return logged;
    Status counted = done(c.run(count_gain_stmt, Params()
                                                     .add(change.player_id)
                                                     .add(change.code)
                                                     .add(minute_of(change.now_ms))
                                                     .add(change.delta)));
    if (!counted) return counted;
    // Drops the minutes that have left the day's window. The limits look only at minutes after
    // that edge, so these rows no longer affect any decision.
    return done(c.run(
        prune_gains_stmt,
        Params().add(change.player_id).add(change.code).add(window_edge(change.now_ms, day_ms))));
  }

  // A change waiting in line, and its answer once its batch committed.
  struct PendingChange {
    enum State { waiting, answered, leads /* runs the next batch */ };
    const BalanceChange* change = nullptr;
    // Empty until the leader fills it in, and still empty when the state becomes leads: that
    // change has yet to be run, by its own thread.
    std::optional<Result<ChangeReceipt>> answer;
    // Its own lock, not the queue's: a waiter woken under the queue's lock
    // would only wait again for it. (An atomic wait would spin first, for a
    // wait of a whole batch.)
    std::mutex mutex;
    std::condition_variable woken;
    State state = waiting;
    void tell(State now) {
      {
        std::lock_guard lock(mutex);
        state = now;
      }
      // After the lock is released, so the woken thread need not wait for it. That leaves a moment
      // in which the waiter may already have returned, which is why the leader holds a shared
      // pointer to this object.
      woken.notify_one();
    }
    State wait() {
      std::unique_lock lock(mutex);
      // The condition is tested before sleeping, so a tell() that came before the wait is not
      // missed.
      woken.wait(lock, [&] { return state != waiting; });
      return state;
    }
  };

  // The changes' answers, in their order. A batch fails or succeeds whole; when
  // it failed on a change of its own (not a lost connection, after which
  // whether it committed is unknown), each runs again alone, so one change's
  // fault is no other's.
  std::vector<Result<ChangeReceipt>> run_batch(
      const std::vector<std::shared_ptr<PendingChange>>& batch) {
    // In row order, which every batch locks in: no two batches wait on each
    // other in a cycle. Changes of one row keep their order of arrival.
    std::vector<size_t> order(batch.size());
    // Sorts positions, not the batch itself, because answers are matched to changes by their place
    // in the batch. For changes of rows B, A, B the order becomes 1, 0, 2.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const BalanceChange &x = *batch[a]->change, &y = *batch[b]->change;
      return std::tie(x.player_id, x.code) < std::tie(y.player_id, y.code);
    });
    // Fourteen arrays side by side: element n of each belongs to the same change, so every pass of
    // the loop must add one element to every array.
    ArrayParam player, code, delta, now, reason, request, source, origin, counted, minute,
        hour_edge, day_edge, most_hour, most_day;
    for (size_t i : order) {
      const BalanceChange& c = *batch[i]->change;
      // Without limits, or for a change that is no gain, the limits are sent as 0, which the
      // function takes as none.
      const bool limited = c.gain_limits && c.delta > 0;
      player.add(c.player_id);
      code.add(std::string_view(c.code));
      delta.add(c.delta);
      now.add(c.now_ms);
      reason.add(std::string_view(c.reason));
      request.add(std::string_view(c.request_id));
      source.add(std::string_view(c.source));
      origin.add(std::string_view(c.origin));
      // Independent of whether limits are set: a client's gains are tallied even while no limit
      // applies to them, so a limit introduced later finds the last day's gains already counted.
      counted.add_flag(c.source == source::client && c.delta > 0);
      minute.add(minute_of(c.now_ms));
      hour_edge.add(window_edge(c.now_ms, hour_ms));
      day_edge.add(window_edge(c.now_ms, day_ms));
      most_hour.add(limited ? c.gain_limits->max_gain_per_hour : int64_t(0));
      most_day.add(limited ? c.gain_limits->max_gain_per_day : int64_t(0));
    }
    Params params;
    // The order here must be that of the function's parameters. Several arrays have the same type,
    // so a swap would raise no error and just mix up the values.
    for (const ArrayParam* array :
         {&player, &code, &delta, &now, &reason, &request, &source, &origin, &counted, &minute,
          &hour_edge, &day_edge, &most_hour, &most_day})
      params.add(array->text());
    using Answers = std::vector<Result<ChangeReceipt>>;
    // Set inside the body, since the connection and its flags are out of reach once call() has
    // returned. If reached stays false, no connection could be had and nothing was sent. A
    // repeated run overwrites outcome_unknown, so it describes the last one.
    bool outcome_unknown = false, reached = false;
    Result<Answers> ran = call<Answers>([&](Connection& c) -> Result<Answers> {
      reached = true;
      Rows rows = c.run_committing(change_balances_stmt, params);
      outcome_unknown = c.outcome_unknown();
      if (!rows.ok()) {
        // The same key, sent for another currency at the same moment, took no
        // lock that this change waited for, but the ledger's index let only
        // one in. Run again, this change sees the other's entry.
        if (rows.sqlstate() == "23505" && rows.constraint() == "ledger_by_request")
          c.note_conflict();
        return rows.error();
      }
      // The function returns one row for each change, refused ones included. Any other number
      // would make the matching below pair answers with the wrong changes.
      if (size_t(rows.size()) != batch.size())
        return make_error(errc::storage_error, "the changes gave no outcome");
      Answers answers(batch.size(), Result<ChangeReceipt>(ChangeReceipt{}));
      // Row n of the result answers the change at order[n]. With the order 1, 0, 2, row 0 is the
      // answer to the second change of the batch and goes to answers[1].
      for (size_t row = 0; row < order.size(); ++row)
        answers[order[row]] = answer_of(*batch[order[row]]->change, rows, int(row));
      return answers;
    });
    if (ran) {
      ++transactions_;
      batched_ += batch.size();
      return std::move(ran.value());
    }
    // All changes share the error when there is nothing to gain from running them singly: the
    // batch was only one change, it may have committed already and would be applied twice, or no
    // server could be reached.
    if (batch.size() == 1 || outcome_unknown || !reached)
      return Answers(batch.size(), Result<ChangeReceipt>(ran.error()));
    Answers alone;
    // The recursion is one level deep, because a batch of one returns at the test above when it
    // fails. The failed statement was rolled back whole, so no change has been applied yet and
    // each is run for the first time.
    for (const auto& change : batch) alone.push_back(std::move(run_batch({change})[0]));
    return alone;
  }

  // Turns one row of change_balances into the caller's answer. Columns by number: 0 the outcome, 1
  // the balance, 2 and 3 the code and delta first recorded under the key, 4 and 5 the gains in the
  // hour and the day, 6 and 7 the minutes that free each window.
  static Result<ChangeReceipt> answer_of(const BalanceChange& change, const Rows& rows, int row) {
    const std::string outcome = rows.text(row, 0);
    if (outcome == "changed") return ChangeReceipt{int32_t(rows.integer(row, 1)), false};
    if (outcome == "replayed")
      return replay_of(change, rows.text(row, 2), rows.integer(row, 3), rows.integer(row, 1));
    if (outcome == "unknown") return balance_refusal(false, change.delta);
    if (outcome == "bounds") return balance_refusal(true, change.delta);
    // Also checks what gain_refusal() takes for granted: it dereferences the limits, which a
    // change without any does not have.
    if (outcome != "limited" || !change.gain_limits || change.delta <= 0)
      return make_error(errc::storage_error, "the change gave the outcome " + outcome);
    return gain_refusal(change, rows, row);
  }

  // The refusal of a change past a rolling limit, from the gains the database
  // found under the row lock and the minutes whose leaving would let it through.
  static Error gain_refusal(const BalanceChange& change, const Rows& rows, int row) {
    const CurrencyPolicy& limits = *change.gain_limits;
    const int64_t hour = rows.integer(row, 4), day = rows.integer(row, 5);
    // The function has already refused the change; the policy is asked again with the same sums to
    // get the error itself. Should it find nothing wrong, the two apply different rules, and that
    // is reported as a failure of the storage.
    Status verdict = judge_gain(limits, change.code, change.delta, hour, day);
    if (verdict) return make_error(errc::storage_error, "the database and the policy disagree");
    Error refused = verdict.error();
    for (auto [gained, most, window, column] :
         {std::tuple{hour, limits.max_gain_per_hour, hour_ms, 6},
          std::tuple{day, limits.max_gain_per_day, day_ms, 7}}) {
      // A limit that is not set, or that this change would still keep within, does not delay it.
      // Reaching the limit exactly is allowed, as in the SQL.
      if (most <= 0 || gained + change.delta <= most) continue;
      // The longer wait wins when both limits are passed, as the change needs room in both
      // windows. Say the limit is 100, with 30 gained in one minute and 60 in a later one, and 40
      // more asked: 30 must go, so the first minute's leaving is enough. If 120 are asked, 110
      // would have to go but only 90 are there; the column is null, and the whole window is given.
      refused.retry_after_ms =
          std::max(refused.retry_after_ms,
                   rows.null(row, column)
                       ? window
                       : gains_leave_after(rows.integer(row, column), window, change.now_ms));
    }
    return refused;
  }

  // Several queries whose figures are compared, so the caller must have opened a transaction with
  // a single snapshot; otherwise a change committed between them could show up as a mismatch.
  static Result<LedgerAudit> audit_on(Connection& c) {
    LedgerAudit audit;
    Rows counts = c.run(audit_counts_stmt);
    if (!counts.ok()) return counts.error();
    audit.players = counts.integer(0, 0);
    audit.balances = counts.integer(0, 1);
    audit.entries = counts.integer(0, 2);
    // Finds both kinds of disagreement: a balance that differs from its ledger's sum, and ledger
    // entries with a sum other than 0 whose balance row is missing. The last column is 1 for the
    // first kind and 0 for the second, where the balance is given as 0.
    Rows rows = c.run(audit_mismatches_stmt);
    if (!rows.ok()) return rows.error();
    for (int i = 0; i < rows.size(); ++i)
      audit.mismatches.push_back(LedgerMismatch{rows.text(i, 0), rows.text(i, 1),
                                                rows.integer(i, 2), rows.integer(i, 3),
                                                rows.integer(i, 4) != 0});
    Rows items = c.run(items_count_stmt);
    if (!items.ok()) return items.error();
    audit.items = items.integer(0, 0);
    for (auto [statement, out] : {std::pair{audit_unpaid_stmt, &audit.unpaid_items},
                                  std::pair{audit_lost_stmt, &audit.lost_items}}) {
      Rows found = c.run(statement);
      if (!found.ok()) return found.error();
      for (int i = 0; i < found.size(); ++i) out->push_back(found.text(i, 0));
    }
    return audit;
  }

  // libpq's own messages may quote parts of the address they could not read.
  static std::string without_secret(std::string message, const std::string& conninfo) {
    const std::string redacted = redact_storage_url(conninfo);
    // The redacted form equals the address, so nothing in it was held to be secret and the message
    // can stay whole.
    if (redacted == conninfo) return message;
    // Hide every word of the address that the redacted form no longer holds.
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, which would otherwise never be compared.
    for (char ch : conninfo + " ") {
      if (std::isalnum((unsigned char)ch) || ch == '_' || ch == '-' || ch == '.' || ch == '%') {
        word += ch;
      } else {
        if (word.size() >= 3 && redacted.find(word) == std::string::npos) words.push_back(word);
        word.clear();
      }
    }
    // Replaces every occurrence. The search goes on 3 characters further, right behind the three
    // asterisks just put in, so it does not look at its own replacement and must come to an end.
    for (const std::string& secret : words)
      for (auto at = message.find(secret); at != std::string::npos;
           at = message.find(secret, at + 3))
        message.replace(at, secret.size(), "***");
    return message;
  }

  // libpq waits for ever by default: for a server that does not answer a
  // connection, and on a connection whose server went silent (a machine that
  // died or was cut off, whose kernel sends no reset). These bounds let the pool
  // give up on a dead primary within seconds and go on to the next host of a
  // multi-host address; the address's own settings come later and win.
  static PGconn* connect(const std::string& conninfo) {
    // Pairs with values by position, and both lists end with a null. dbname comes last on purpose:
    // with expand_dbname set, libpq reads it as a whole connection string, and a setting found
    // there replaces the one given before it.
    const char* const keywords[] = {
        "connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
        "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
    // Five seconds to connect to a host. An idle connection is probed after 5 seconds and then
    // every 2, and given up after 3 unanswered probes, so after roughly 11 seconds. The user
    // timeout is in milliseconds: sent data may stay unacknowledged for 10 seconds.
    const char* const values[] = {"5", "1", "5", "2", "3", "10000", conninfo.c_str(), nullptr};
    return PQconnectdbParams(keywords, values, /*expand_dbname=*/1);
  }

  // Written by open() alone, before other threads exist here, so it is read without a lock.
  std::string conninfo_;
  // Guards idle_ and waiting_, and goes with available_. Mutable, so that the const stats() can
  // lock it.
  mutable std::mutex mutex_;
  // Counts the first run, so a call that keeps losing conflicts is repeated up to 19 times before
  // its error is returned.
  static constexpr int max_attempts = 20;

  std::condition_variable available_;
  std::vector<Connection*> idle_;
  // The owners; after open() this list no longer changes, so the pointers in idle_ stay valid.
  std::vector<std::unique_ptr<Connection>> all_;
  int64_t waiting_ = 0;  // callers waiting for a connection
  // Atomics, because callers on different threads raise them without holding either mutex.
  std::atomic<uint64_t> errors_{0}, retries_{0}, transactions_{0}, batched_{0};

  // Group commit. More batches out at once would each carry fewer changes and
  // cost the database more per change; fewer would leave it idle between them.
  // A batch runs its changes one after another, so its size bounds the wait.
  static constexpr size_t max_batch = 8;
  // Guards queued_ and writers_. Held only for a few steps at a time, not while a batch runs or a
  // waiter is told.
  mutable std::mutex changes_mutex_;
  std::deque<std::shared_ptr<PendingChange>> queued_;
  int writers_ = 0;  // batches out now
  int max_writers_ = 1;
};

}  // namespace

// A number below 1 is raised to 1: with an empty pool the schema would not be applied and the
// first call would wait for a connection for ever. The storage is handed out only once open() has
// succeeded in full.
Result<std::unique_ptr<Storage>> open_postgres_storage(const std::string& conninfo,
                                                       int connections) {
  auto storage = std::make_unique<PostgresStorage>();
  if (Status s = storage->open(conninfo, connections < 1 ? 1 : connections); !s) return s.error();
  return std::unique_ptr<Storage>(std::move(storage));
}

}  // namespace backend
