// Currency adds per second over loopback HTTP with 64 keep-alive connections,
// each against a baseline measured in the same run, all with fsync on. The
// figures compared are those of a lean load generator (a prepared request per
// add on a raw socket), as pgbench is one; the game's own HTTP client is
// measured beside it, since its cost falls on the same machine:
//   SQLite: at least 1.5 times a plain loop running the same transaction one at
//   a time (adds_vs_loop), with p99 at most 5 ms; the disk's own sync latency
//   is measured beside it, since an add waits for up to two syncs of its own
//   and, now and then, for the two of a log that starts again;
//   PostgreSQL: at least 1.2 times `pgbench -N` at the same client count
//   (adds_vs_pgbench), both reaching the cluster the same way (TCP on
//   loopback, as the server's pool does) with the same commit settings. Other
//   work on the machine moves both figures, so the two alternate for a few
//   rounds and the median round's ratio is the one compared.
// GET /v1/health at 64 connections against a bare Boost.Beast server with the
// same I/O threads that answers every request with the same reply: at least
// 0.9 times its rate (health_vs_bare_beast).
// And the embedded core in-process, by the wall clock (target: at least 20,000/s).
// The summary at the end puts the three ratios side by side, each with its p99.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <latch>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "backend/client.h"
#include "backend/http_player_api.h"
#include "bench_smoke.h"
#include "support.h"

namespace {

using namespace backend;
using Clock = std::chrono::steady_clock;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

constexpr int connections = 64;
const int adds_per_connection = decant_bench::workload(1000, 3);

// One keep-alive connection that sends a request and reads its reply whole,
// with nothing else around it.
class LeanConnection {
 public:
  explicit LeanConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~LeanConnection() {
    if (fd_ >= 0) close(fd_);
  }
  LeanConnection(const LeanConnection&) = delete;
  LeanConnection& operator=(const LeanConnection&) = delete;

  // The reply's body, or nothing unless it came with status 200.
  std::optional<std::string> send(const std::string& request) {
    if (fd_ < 0 || write(fd_, request.data(), request.size()) != ssize_t(request.size()))
      return std::nullopt;
    reply_.clear();
    size_t header_end = std::string::npos, length = 0;
    while (header_end == std::string::npos || reply_.size() < header_end + 4 + length) {
      char chunk[4096];
      const ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      reply_.append(chunk, size_t(got));
      if (header_end != std::string::npos ||
          (header_end = reply_.find("\r\n\r\n")) == std::string::npos)
        continue;
      const size_t at = reply_.find("Content-Length: ");
      length = at < header_end ? std::stoul(reply_.substr(at + 16)) : 0;
    }
    if (reply_.compare(0, 12, "HTTP/1.1 200") != 0) return std::nullopt;
    return reply_.substr(header_end + 4);
  }

 private:
  int fd_ = -1;
  std::string reply_;
};

// The lines the summary prints at the end, in the order measured; a
// benchmark run again to size its iterations keeps only its last line.
std::vector<std::pair<std::string, std::string>>& summary() {
  static std::vector<std::pair<std::string, std::string>> lines;
  return lines;
}
template <class... Args>
void say(const std::string& key, const char* format, Args... args) {
  char line[512];
  std::snprintf(line, sizeof line, format, args...);
  std::printf("%s\n", line);
  for (auto& [what, text] : summary())
    if (key == what) return void(text = line);
  summary().emplace_back(key, line);
}
const char* verdict(bool met) {
  return met ? "meets it" : "MISSES it";
}

struct Figures {
  double seconds = 0, adds_per_s = 0, p50_ms = 0, p99_ms = 0, calls_per_commit = 0;
  bool failed = false;
};

enum class Client { lean, game };

// Each connection is its own player, as in the game, and sends every add with
// an idempotency key of its own, as the game's grant queue does; all hit one
// database.
Figures http_adds(std::unique_ptr<Storage> storage, Client kind,
                  int adds_per_connection = adds_per_connection) {
  // Throughput of the service, not of its defences: no rate limits.
  ServiceConfig config;
  config.rates = RateLimits::none();
  // As many workers as connections, so none of them waits for a worker.
  ServerOptions options;
  options.threads = connections;
  backend_test::TestServer server(std::move(storage), config, options);
  std::vector<std::vector<double>> latencies(connections);
  std::vector<std::thread> clients;
  // The clock starts once every player has logged in, as pgbench's figure
  // leaves out its connections' start.
  std::latch logged_in(connections), go(1);
  std::atomic<bool> failed{false};
  for (int c = 0; c < connections; ++c) {
    clients.emplace_back([&, c] {
      auto api = make_http_player_api(server.base_url(), std::chrono::seconds(30));
      auto login = api->login("bench-" + std::to_string(c), true);
      logged_in.count_down();
      go.wait();
      if (!login) {
        failed = true;
        return;
      }
      latencies[c].reserve(adds_per_connection);
      const std::string& ticket = login.value().ticket;
      LeanConnection lean(server.port());
      for (int i = 0; i < adds_per_connection; ++i) {
        const std::string key = new_idempotency_key();
        const auto before = Clock::now();
        bool added = false;
        if (kind == Client::game) {
          added = api->add_currency(ticket, CurrencyRequest{"CN", 1, key, "bench"}).ok();
        } else {
          const std::string body =
              R"({"code":"CN","amount":1,"idempotencyKey":")" + key + R"(","reason":"bench"})";
          const auto reply = lean.send(
              "POST /v1/currency/add HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
              ticket + "\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body);
          added = reply && reply->find("\"balance\"") != std::string::npos;
        }
        if (!added) {
          failed = true;
          return;
        }
        latencies[c].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      }
    });
  }
  logged_in.wait();
  const auto start = Clock::now();
  go.count_down();
  for (auto& client : clients) client.join();
  Figures figures;
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.failed = failed;
  std::vector<double> all;
  for (auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  figures.adds_per_s = double(all.size()) / figures.seconds;
  figures.p50_ms = all.empty() ? 0 : all[all.size() / 2];
  figures.p99_ms = all.empty() ? 0 : all[all.size() * 99 / 100];
  const StorageStats stats = server.service().storage_stats();
  if (stats.transactions > 0)
    figures.calls_per_commit = double(stats.batched) / double(stats.transactions);
  return figures;
}

// Both clients, each on a storage of its own from `open`; the lean one's figures
// are the benchmark's.
struct BothFigures {
  Figures lean, game;
};
BothFigures measure(benchmark::State& state,
                    const std::function<std::unique_ptr<Storage>()>& open) {
  BothFigures out;
  for (auto _ : state) {
    out.lean = http_adds(open(), Client::lean);
    out.game = http_adds(open(), Client::game);
    state.SetIterationTime(out.lean.seconds);
  }
  if (out.lean.failed || out.game.failed) state.SkipWithError("an add failed");
  state.counters["adds_per_s"] = out.lean.adds_per_s;
  state.counters["p50_ms"] = out.lean.p50_ms;
  state.counters["p99_ms"] = out.lean.p99_ms;
  state.counters["calls_per_commit"] = out.lean.calls_per_commit;
  state.counters["game_client_adds_per_s"] = out.game.adds_per_s;
  state.counters["game_client_p99_ms"] = out.game.p99_ms;
  return out;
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

// The machine's load average over the last minute: other work moves every figure here.
double load_average() {
  double load = 0;
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = 0;
    std::fclose(file);
  }
  return load;
}

// The disk's own pace: appends of about one batch's log (32 KiB) to a file
// beside the databases, each synced alone with fdatasync as the server's
// journal is. Milliseconds per sync at p50 and p99.
struct SyncFigures {
  double p50_ms = 0, p99_ms = 0;
};
SyncFigures sync_latency(const std::string& path, int syncs) {
  SyncFigures figures;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return figures;
  const std::string block(32 * 1024, 'w');
  std::vector<double> took;
  for (int i = 0; i < syncs; ++i) {
    const auto before = Clock::now();
    if (write(fd, block.data(), block.size()) != ssize_t(block.size()) || fdatasync(fd) != 0) break;
    took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
  }
  ::close(fd);
  ::unlink(path.c_str());
  std::sort(took.begin(), took.end());
  if (took.empty()) return figures;
  figures.p50_ms = took[took.size() / 2];
  figures.p99_ms = took[took.size() * 99 / 100];
  return figures;
}

void sqlite_adds(benchmark::State& state, bool durable) {
  backend_test::TempDir dir;
  const SyncFigures disk = sync_latency(dir.path() + "/sync.probe", decant_bench::workload(400, 5));
  const double loop =
      plain_loop_adds_per_s(dir.path() + "/loop.sqlite", decant_bench::workload(3000, 20), durable);
  int run = 0;
  const BothFigures http = measure(state, [&] {
    return std::move(
        open_sqlite_storage(dir.path() + "/bench-" + std::to_string(run++) + ".sqlite",
                            durable ? SqliteDurability::full : SqliteDurability::normal)
            .value());
  });
  state.counters["loop_adds_per_s"] = loop;
  state.counters["adds_vs_loop"] = http.lean.adds_per_s / loop;
  const double ratio = http.lean.adds_per_s / loop;
  say(durable ? "sqlite" : "sqlite, not durable",
      "SQLite, %s: %.0f adds/s over HTTP at %d connections against %.0f/s of the "
      "plain loop: %.2f times (target at least 1.5: %s); p99 %.2f ms (target at most 5: %s); "
      "through the game's own client %.0f adds/s, %.2f times, p99 %.2f ms; one sync of this "
      "disk alone p50 %.2f ms, p99 %.2f ms; load average %.1f",
      durable ? "fsync on" : "NOT DURABLE (synchronous=NORMAL, no sync per commit)",
      http.lean.adds_per_s, connections, loop, ratio, verdict(ratio >= 1.5), http.lean.p99_ms,
      verdict(http.lean.p99_ms <= 5), http.game.adds_per_s, http.game.adds_per_s / loop,
      http.game.p99_ms, disk.p50_ms, disk.p99_ms, load_average());
}

void BM_HttpAddsSqlite(benchmark::State& state) {
  sqlite_adds(state, true);
}
BENCHMARK(BM_HttpAddsSqlite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HttpAddsSqliteNotDurable(benchmark::State& state) {
  sqlite_adds(state, false);
}
BENCHMARK(BM_HttpAddsSqliteNotDurable)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// `pgbench -N` transactions a second at `clients` clients on the same cluster,
// over TCP on loopback like the server's pool (`tcp`), or over the cluster's
// Unix socket, which spares the kernel's TCP work on every round trip.
double pgbench_tps(const backend_test::PgCluster& pg, int clients, int seconds, bool tcp = true) {
  // The later -h wins over the socket directory the tool is run with.
  const std::string out =
      pg.run_tool("pgbench", std::string(tcp ? "-h 127.0.0.1 " : "") + "-N -c " +
                                 std::to_string(clients) + " -j 4 -T " + std::to_string(seconds));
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
  if (auto storage = open_storage(pg.url()); !storage) {
    state.SkipWithError(storage.error().message.c_str());
    for (auto _ : state) {
    }
    return;
  }
  if (pg.run_tool("pgbench", "-i -q -s 4").empty()) {
    state.SkipWithError("pgbench -i failed");
    for (auto _ : state) {
    }
    return;
  }
  const int rounds = decant_bench::workload(3, 1);
  const int seconds = decant_bench::workload(3, 1);
  // About as long as a pgbench round, so both meet the same spells of load.
  const int adds = decant_bench::workload(2000, 3);
  const double load_before = load_average();
  struct Round {
    double pgbench;
    Figures lean;
    double ratio() const { return pgbench > 0 ? lean.adds_per_s / pgbench : 0; }
  };
  std::vector<Round> measured;
  Figures game;
  bool failed = false;
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      Round round{pgbench_tps(pg, connections, seconds),
                  http_adds(std::move(open_storage(pg.url()).value()), Client::lean, adds)};
      failed = failed || round.lean.failed;
      measured.push_back(round);
      std::printf(
          "  round %d: %.0f adds/s (p99 %.2f ms) against pgbench -N's %.0f tps: %.2f times\n",
          r + 1, round.lean.adds_per_s, round.lean.p99_ms, round.pgbench, round.ratio());
    }
    game = http_adds(std::move(open_storage(pg.url()).value()), Client::game, adds);
    failed = failed || game.failed;
    double total = 0;
    for (const Round& round : measured) total += round.lean.seconds;
    state.SetIterationTime(total);
  }
  if (failed) state.SkipWithError("an add failed");
  const double unix_socket = pgbench_tps(pg, connections, seconds, false);
  std::vector<Round> sorted = measured;
  std::sort(sorted.begin(), sorted.end(),
            [](const Round& a, const Round& b) { return a.ratio() < b.ratio(); });
  const Round& median = sorted[sorted.size() / 2];
  const double ratio = median.ratio();
  state.counters["pgbench_tps"] = median.pgbench;
  state.counters["adds_per_s"] = median.lean.adds_per_s;
  state.counters["p99_ms"] = median.lean.p99_ms;
  state.counters["adds_vs_pgbench"] = ratio;
  state.counters["calls_per_commit"] = median.lean.calls_per_commit;
  say(durable ? "postgres" : "postgres, not durable",
      "PostgreSQL, %s: %.0f adds/s over HTTP at %d connections against pgbench -N's %.0f tps "
      "(median of %d rounds, ratios %.2f to %.2f): %.2f times (target at least 1.2: %s); p99 "
      "%.2f ms; through the game's own client %.0f adds/s, %.2f times, p99 %.2f ms; pgbench -N "
      "over the Unix socket %.0f tps; load average %.1f then %.1f",
      durable ? "fsync on" : "NOT DURABLE (fsync and synchronous_commit off)",
      median.lean.adds_per_s, connections, median.pgbench, rounds, sorted.front().ratio(),
      sorted.back().ratio(), ratio, verdict(ratio >= 1.2), median.lean.p99_ms, game.adds_per_s,
      median.pgbench > 0 ? game.adds_per_s / median.pgbench : 0, game.p99_ms, unix_socket,
      load_before, load_average());
}

void BM_HttpAddsPostgres(benchmark::State& state) {
  postgres_adds(state, true);
}
BENCHMARK(BM_HttpAddsPostgres)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HttpAddsPostgresNotDurable(benchmark::State& state) {
  postgres_adds(state, false);
}
BENCHMARK(BM_HttpAddsPostgresNotDurable)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A bare Boost.Beast server: the I/O threads decant-backend runs by default,
// each with a context of its own, every request answered at once with the
// health reply. What the server's own request path costs shows against it.
class BareBeast {
 public:
  explicit BareBeast(int threads) {
    for (int i = 0; i < threads; ++i) contexts_.emplace_back(1);
    acceptor_ = std::make_unique<tcp::acceptor>(
        contexts_[0], tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    accept();
    for (auto& context : contexts_) {
      guards_.push_back(net::make_work_guard(context));  // idle ones wait for a connection
      threads_.emplace_back([&context] { context.run(); });
    }
  }
  ~BareBeast() {
    for (auto& context : contexts_) context.stop();
    for (auto& thread : threads_) thread.join();
  }
  int port() const { return acceptor_->local_endpoint().port(); }

 private:
  using tcp = net::ip::tcp;
  struct Session : std::enable_shared_from_this<Session> {
    explicit Session(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response<http::string_body> response;
    void read() {
      request = {};
      http::async_read(socket, buffer, request,
                       [self = shared_from_this()](beast::error_code ec, size_t) {
                         if (ec) return;
                         self->respond();
                       });
    }
    void respond() {
      response = {http::status::ok, 11};
      response.set(http::field::server, "bare");
      response.set(http::field::content_type, "application/json");
      response.body() = R"({"status":"ok"})";
      response.keep_alive(request.keep_alive());
      response.prepare_payload();
      http::async_write(socket, response,
                        [self = shared_from_this()](beast::error_code ec, size_t) {
                          if (!ec) self->read();
                        });
    }
  };
  void accept() {
    net::io_context& next = contexts_[next_++ % contexts_.size()];
    acceptor_->async_accept(next, [this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (!ec) {
        socket.set_option(tcp::no_delay(true), ec);
        std::make_shared<Session>(std::move(socket))->read();
      }
      accept();
    });
  }
  std::deque<net::io_context> contexts_;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  size_t next_ = 0;
};

// GET /v1/health from `connections` lean keep-alive connections, each as fast as replies come.
Figures health_rate(int port) {
  const int per_connection = decant_bench::workload(5000, 3);
  std::vector<std::vector<double>> latencies(connections);
  std::vector<std::thread> clients;
  std::latch ready(connections), go(1);
  std::atomic<bool> failed{false};
  for (int c = 0; c < connections; ++c)
    clients.emplace_back([&, c] {
      LeanConnection lean(port);
      latencies[c].reserve(per_connection);
      ready.count_down();
      go.wait();
      for (int i = 0; i < per_connection; ++i) {
        const auto before = Clock::now();
        if (!lean.send("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
          failed = true;
          return;
        }
        latencies[c].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      }
    });
  ready.wait();
  const auto start = Clock::now();
  go.count_down();
  for (auto& client : clients) client.join();
  Figures figures;
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.failed = failed;
  std::vector<double> all;
  for (auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  figures.adds_per_s = double(all.size()) / figures.seconds;
  figures.p50_ms = all.empty() ? 0 : all[all.size() / 2];
  figures.p99_ms = all.empty() ? 0 : all[all.size() * 99 / 100];
  return figures;
}

void BM_HealthAgainstBareBeast(benchmark::State& state) {
  const ServerOptions defaults;
  const int io_threads = defaults.io_threads > 0 ? defaults.io_threads : 2;
  Figures ours, bare;
  for (auto _ : state) {
    {
      BareBeast server(io_threads);
      bare = health_rate(server.port());
    }
    backend_test::TempDir dir;
    backend_test::TestServer server("sqlite:" + dir.path() + "/health.sqlite");
    ours = health_rate(server.port());
    state.SetIterationTime(ours.seconds);
  }
  if (ours.failed || bare.failed) state.SkipWithError("a health check failed");
  const double ratio = ours.adds_per_s / bare.adds_per_s;
  state.counters["health_per_s"] = ours.adds_per_s;
  state.counters["bare_beast_per_s"] = bare.adds_per_s;
  state.counters["health_vs_bare_beast"] = ratio;
  say("health",
      "GET /v1/health: %.0f/s at %d connections against %.0f/s of a bare Beast server with the "
      "same %d I/O threads: %.2f times (target at least 0.9: %s); p99 %.2f ms against %.2f ms",
      ours.adds_per_s, connections, bare.adds_per_s, io_threads, ratio, verdict(ratio >= 0.9),
      ours.p99_ms, bare.p99_ms);
}
BENCHMARK(BM_HealthAgainstBareBeast)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// One caller adding one coin at a time, as the game does, by the wall clock:
// each add waits for the writer thread and its commit.
void BM_EmbeddedAdds(benchmark::State& state) {
  backend_test::TempDir dir;
  auto storage = open_sqlite_storage(dir.path() + "/bench.sqlite", SqliteDurability::normal);
  // As the game embeds it: no policy or rate limit would let millions of adds through.
  Service service(std::move(storage.value()), ServiceConfig::embedded());
  const std::string ticket = service.login("embedded", true).value().ticket;
  std::vector<double> latencies;
  const auto start = Clock::now();
  for (auto _ : state) {
    const auto before = Clock::now();
    benchmark::DoNotOptimize(
        service.add_currency(ticket, CurrencyRequest{"CN", 1, new_idempotency_key(), "bench"}));
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double rate = double(state.iterations()) / seconds;
  std::sort(latencies.begin(), latencies.end());
  const double p99 = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
  state.counters["adds_per_s"] = rate;
  say("embedded",
      "embedded, one caller: %.0f keyed adds/s by the wall clock (target at least 20000: %s); "
      "p99 %.3f ms",
      rate, verdict(rate >= 20000), p99);
}
BENCHMARK(BM_EmbeddedAdds)->UseRealTime()->MinTime(decant_bench::smoke() ? 0.01 : 2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nsummary, from this one run:\n");
  for (const auto& [key, line] : summary()) std::printf("  %s\n", line.c_str());
  return 0;
}
