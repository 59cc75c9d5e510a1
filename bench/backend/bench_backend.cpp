// Currency adds per second over loopback HTTP with 64 keep-alive connections,
// each against a baseline measured in the same run, all with fsync on:
//   SQLite: at least 1.5 times a plain loop running the same transaction one at
//   a time (adds_vs_loop), with p99 at most 5 ms;
//   PostgreSQL: at least 1.0 times `pgbench -N` at the same client count
//   (adds_vs_pgbench).
// And the embedded core in-process (target: at least 20,000/s).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <latch>
#include <regex>
#include <thread>

#include "backend/http_player_api.h"
#include "bench_smoke.h"
#include "support.h"

namespace {

using namespace backend;
using Clock = std::chrono::steady_clock;

constexpr int connections = 64;
const int adds_per_connection = decant_bench::workload(300, 3);

struct Figures {
  double adds_per_s = 0, p50_ms = 0, p99_ms = 0;
};

// Each connection is its own player, as in the game; all hit one database.
Figures http_adds(benchmark::State& state, std::unique_ptr<Storage> storage) {
  // Throughput of the service, not of its defences: no rate limits.
  ServiceConfig config;
  config.rates = RateLimits::none();
  // As many workers as connections, so none of them waits for a worker.
  ServerOptions options;
  options.threads = connections;
  backend_test::TestServer server(std::move(storage), config, options);
  Figures figures;
  for (auto _ : state) {
    std::vector<std::vector<double>> latencies(connections);
    std::vector<std::thread> clients;
    // The clock starts once every player has logged in, as pgbench's figure
    // leaves out its connections' start.
    std::latch logged_in(connections), go(1);
    for (int c = 0; c < connections; ++c) {
      clients.emplace_back([&, c] {
        auto api = make_http_player_api(server.base_url(), std::chrono::seconds(30));
        auto login = api->login("bench-" + std::to_string(c), true);
        logged_in.count_down();
        go.wait();
        if (!login) return;
        latencies[c].reserve(adds_per_connection);
        for (int i = 0; i < adds_per_connection; ++i) {
          const auto before = Clock::now();
          api->add_currency(login.value().ticket, "CN", 1);
          latencies[c].push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        }
      });
    }
    logged_in.wait();
    const auto start = Clock::now();
    go.count_down();
    for (auto& client : clients) client.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    state.SetIterationTime(seconds);
    figures.adds_per_s = double(all.size()) / seconds;
    figures.p50_ms = all.empty() ? 0 : all[all.size() / 2];
    figures.p99_ms = all.empty() ? 0 : all[all.size() * 99 / 100];
    state.counters["adds_per_s"] = figures.adds_per_s;
    state.counters["p50_ms"] = figures.p50_ms;
    state.counters["p99_ms"] = figures.p99_ms;
  }
  const StorageStats stats = server.service().storage_stats();
  if (stats.transactions > 0)
    state.counters["calls_per_commit"] = double(stats.batched) / double(stats.transactions);
  state.counters["retries"] = double(stats.retries);
  return figures;
}

// The baseline: the transaction a keyed client add runs (the replay lookup, the
// guarded update, the ledger entry, the gain count and its pruning), one at a
// time in a plain loop on one connection, with the server's durable settings.
double plain_loop_adds_per_s(const std::string& path, int adds, bool durable) {
  {
    // The same schema and one player with a balance.
    auto storage = open_sqlite_storage(path);
    Service service(std::move(storage.value()), ServiceConfig::embedded());
    service.login("loop", true);
  }
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               durable ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL"
                       : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL",
               nullptr, nullptr, nullptr);
  const char* const sql[] = {
      "BEGIN IMMEDIATE",
      "SELECT code, delta, balance FROM ledger WHERE player_id = 1 AND request_id = ?1",
      "UPDATE balances SET balance = balance + 1 WHERE player_id = 1 AND code = 'CN' "
      "AND balance + 1 BETWEEN 0 AND 2147483647 RETURNING balance",
      "INSERT INTO ledger(player_id, code, delta, balance, at_ms, reason, request_id, source, "
      "origin) VALUES (1, 'CN', 1, 0, 0, 'loop', ?1, 'client', '')",
      "INSERT INTO client_gains(player_id, code, minute_ms, amount) VALUES (1, 'CN', 0, 1) "
      "ON CONFLICT(player_id, code, minute_ms) DO UPDATE SET amount = client_gains.amount + 1",
      "DELETE FROM client_gains WHERE player_id = 1 AND code = 'CN' AND minute_ms < -1",
      "COMMIT"};
  std::vector<sqlite3_stmt*> statements;
  for (const char* text : sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, text, -1, &stmt, nullptr);
    statements.push_back(stmt);
  }
  const auto start = Clock::now();
  for (int i = 0; i < adds; ++i) {
    const std::string key = "loop-" + std::to_string(i);
    for (sqlite3_stmt* stmt : statements) {
      if (sqlite3_bind_parameter_count(stmt) > 0)
        sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(stmt) == SQLITE_ROW) {
      }
      sqlite3_reset(stmt);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (sqlite3_stmt* stmt : statements) sqlite3_finalize(stmt);
  sqlite3_close(db);
  return adds / seconds;
}

void sqlite_adds(benchmark::State& state, bool durable) {
  backend_test::TempDir dir;
  const double loop = plain_loop_adds_per_s(dir.path() + "/loop.sqlite",
                                            decant_bench::workload(3000, 20), durable);
  auto storage = open_sqlite_storage(dir.path() + "/bench.sqlite",
                                     durable ? SqliteDurability::full : SqliteDurability::normal);
  const Figures http = http_adds(state, std::move(storage.value()));
  state.counters["loop_adds_per_s"] = loop;
  state.counters["adds_vs_loop"] = http.adds_per_s / loop;
  std::printf("SQLite, %s: %.0f adds/s over HTTP at %d connections against %.0f/s of the "
              "plain loop: %.2f times (target at least 1.5); p99 %.2f ms (target at most 5)\n",
              durable ? "fsync on" : "NOT DURABLE (synchronous=NORMAL, no sync per commit)",
              http.adds_per_s, connections, loop, http.adds_per_s / loop, http.p99_ms);
}

void BM_HttpAddsSqlite(benchmark::State& state) { sqlite_adds(state, true); }
BENCHMARK(BM_HttpAddsSqlite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HttpAddsSqliteNotDurable(benchmark::State& state) { sqlite_adds(state, false); }
BENCHMARK(BM_HttpAddsSqliteNotDurable)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// `pgbench -N` transactions a second at `clients` clients on the same cluster.
double pgbench_tps(const backend_test::PgCluster& pg, int clients) {
  if (pg.run_tool("pgbench", "-i -q -s 4").empty()) return 0;
  const std::string out = pg.run_tool(
      "pgbench", "-N -c " + std::to_string(clients) + " -j 4 -T " +
                     std::to_string(decant_bench::smoke() ? 1 : 8));
  std::smatch found;
  if (!std::regex_search(out, found, std::regex(R"(tps = ([0-9.]+))"))) return 0;
  return std::stod(found[1]);
}

void postgres_adds(benchmark::State& state, bool durable) {
  backend_test::PgCluster pg(durable);
  if (!pg.available()) {
    state.SkipWithError(pg.skip_reason().c_str());
    for (auto _ : state) {
    }
    return;
  }
  const double pgbench = pgbench_tps(pg, connections);
  auto storage = open_storage(pg.url());
  if (!storage) {
    state.SkipWithError(storage.error().message.c_str());
    for (auto _ : state) {
    }
    return;
  }
  const Figures http = http_adds(state, std::move(storage.value()));
  state.counters["pgbench_tps"] = pgbench;
  state.counters["adds_vs_pgbench"] = pgbench > 0 ? http.adds_per_s / pgbench : 0;
  std::printf("PostgreSQL, %s: %.0f adds/s over HTTP at %d connections against pgbench -N's "
              "%.0f tps: %.2f times (target at least 1.0); p99 %.2f ms\n",
              durable ? "fsync on" : "NOT DURABLE (fsync and synchronous_commit off)",
              http.adds_per_s, connections, pgbench, pgbench > 0 ? http.adds_per_s / pgbench : 0,
              http.p99_ms);
}

void BM_HttpAddsPostgres(benchmark::State& state) { postgres_adds(state, true); }
BENCHMARK(BM_HttpAddsPostgres)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HttpAddsPostgresNotDurable(benchmark::State& state) { postgres_adds(state, false); }
BENCHMARK(BM_HttpAddsPostgresNotDurable)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_EmbeddedAdds(benchmark::State& state) {
  backend_test::TempDir dir;
  auto storage = open_sqlite_storage(dir.path() + "/bench.sqlite", SqliteDurability::normal);
  // As the game embeds it: no policy or rate limit would let millions of adds through.
  Service service(std::move(storage.value()), ServiceConfig::embedded());
  const std::string ticket = service.login("embedded", true).value().ticket;
  for (auto _ : state) benchmark::DoNotOptimize(service.add_currency(ticket, "CN", 1));
  state.counters["ops_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmbeddedAdds)->MinTime(decant_bench::smoke() ? 0.01 : 2.0);

}  // namespace

BENCHMARK_MAIN();
