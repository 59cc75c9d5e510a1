// Currency adds per second: over loopback HTTP with 64 keep-alive connections
// (targets: at least 5,000/s on SQLite with p99 at most 20 ms), and on the
// embedded core in-process (target: at least 20,000/s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "backend/http_player_api.h"
#include "bench_smoke.h"
#include "support.h"

namespace {

using namespace backend;
using Clock = std::chrono::steady_clock;

constexpr int connections = 64;
const int adds_per_connection = decant_bench::workload(300, 3);

// Each connection is its own player, as in the game; all hit one database.
void http_adds(benchmark::State& state, const std::string& db_url) {
  // Throughput of the service, not of its defences: no rate limits.
  ServiceConfig config;
  config.rates = RateLimits::none();
  backend_test::TestServer server(db_url, config);
  for (auto _ : state) {
    std::vector<std::vector<double>> latencies(connections);
    std::vector<std::thread> clients;
    const auto start = Clock::now();
    for (int c = 0; c < connections; ++c) {
      clients.emplace_back([&, c] {
        auto api = make_http_player_api(server.base_url(), std::chrono::seconds(30));
        auto login = api->login("bench-" + std::to_string(c), true);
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
    for (auto& client : clients) client.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    state.SetIterationTime(seconds);
    state.counters["adds_per_s"] = double(all.size()) / seconds;
    state.counters["p50_ms"] = all.empty() ? 0 : all[all.size() / 2];
    state.counters["p99_ms"] = all.empty() ? 0 : all[all.size() * 99 / 100];
  }
}

void BM_HttpAddsSqlite(benchmark::State& state) {
  backend_test::TempDir dir;
  http_adds(state, "sqlite:" + dir.path() + "/bench.sqlite");
}
BENCHMARK(BM_HttpAddsSqlite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HttpAddsPostgres(benchmark::State& state) {
  backend_test::PgCluster pg;
  if (!pg.available()) {
    state.SkipWithError(pg.skip_reason().c_str());
    for (auto _ : state) {
    }
    return;
  }
  http_adds(state, pg.url());
}
BENCHMARK(BM_HttpAddsPostgres)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EmbeddedAdds(benchmark::State& state) {
  backend_test::TempDir dir;
  auto storage = open_storage("sqlite:" + dir.path() + "/bench.sqlite");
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
