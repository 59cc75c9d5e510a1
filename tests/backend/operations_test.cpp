// What an operator watches and how the server scales out: the metrics after
// known traffic (also through `decant-backend status` and the JSON request log),
// two thousand idle keep-alive connections beside an honest player, and two
// servers on one PostgreSQL database at SERIALIZABLE.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "backend/client.h"
#include "backend/http_player_api.h"
#include "ledger_check.h"
#include "support.h"

#ifndef DECANT_BACKEND_PROGRAM
#error "the tests need the decant-backend program's path"
#endif

namespace {

using namespace backend_test;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The value of one sample line ("name{labels} value") in Prometheus text; -1 when absent.
double sample(const std::string& text, const std::string& series) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(series + " ", 0) == 0) return std::stod(line.substr(series.size() + 1));
  return -1;
}

std::string scrape(int port) {
  httplib::Client client("127.0.0.1", port);
  auto got = client.Get("/metrics");
  if (!got || got->status != 200) return {};
  return got->body;
}

TEST(Operations, MetricsStatusAndJsonLogCountKnownTraffic) {
  TempDir dir;
  const int port = free_loopback_port(), metrics_port = free_loopback_port();
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  const std::string metrics_listen = "127.0.0.1:" + std::to_string(metrics_port);
  const std::string db = "sqlite:" + dir.path() + "/db.sqlite", log = dir.path() + "/requests.log";
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    execl(DECANT_BACKEND_PROGRAM, DECANT_BACKEND_PROGRAM, "--db", db.c_str(), "--listen",
          listen.c_str(), "--metrics-listen", metrics_listen.c_str(), "--log-format", "json",
          "--rate", "currency-player=0.01/4", static_cast<char*>(nullptr));
    _exit(127);
  }
  httplib::Client api("127.0.0.1", port);
  bool up = false;
  for (int i = 0; i < 200 && !up; ++i) {
    auto health = api.Get("/v1/health");
    up = health && health->status == 200;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(up) << "decant-backend did not start";

  // Known traffic: 1 more health check, a login, a policy refusal (an add past
  // maxAdd), three adds, one past the per-player burst of 4, a 404.
  api.Get("/v1/health");
  auto login = api.Post("/v1/login", R"({"customId":"watched","create":true})", "application/json");
  ASSERT_TRUE(login && login->status == 200);
  const std::string ticket = json::parse(login->body)["ticket"];
  httplib::Headers auth = {{"Authorization", "Bearer " + ticket}};
  auto add = [&](int amount) {
    auto r = api.Post("/v1/currency/add", auth, json{{"code", "CN"}, {"amount", amount}}.dump(),
                      "application/json");
    return r ? r->status : 0;
  };
  EXPECT_EQ(add(1'000'000), 403);  // amount_over_limit
  EXPECT_EQ(add(10), 200);
  EXPECT_EQ(add(10), 200);
  EXPECT_EQ(add(10), 200);
  EXPECT_EQ(add(10), 429);  // the burst is spent
  auto missing = api.Get("/v1/nothing-here");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  // A request the parser refuses before it is read: counted, and logged below.
  {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::string doubled =
        "POST /v1/events HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}";
    ASSERT_EQ(send(fd, doubled.data(), doubled.size(), MSG_NOSIGNAL), ssize_t(doubled.size()));
    char reply[64] = {};
    EXPECT_GT(recv(fd, reply, sizeof reply - 1, 0), 12);
    EXPECT_EQ(std::string(reply).rfind("HTTP/1.1 400", 0), 0u) << reply;
    close(fd);
  }

  // Only the metrics address serves them.
  auto public_metrics = api.Get("/metrics");
  ASSERT_TRUE(public_metrics);
  EXPECT_EQ(public_metrics->status, 404);

  const std::string text = scrape(metrics_port);
  ASSERT_FALSE(text.empty());
  const struct {
    std::string series;
    double count;
  } expected[] = {
      {R"(decant_http_requests_total{method="GET",route="/v1/health",status="200"})", -2},
      {R"(decant_http_requests_total{method="POST",route="/v1/login",status="200"})", 1},
      {R"(decant_http_requests_total{method="POST",route="/v1/currency/add",status="200"})", 3},
      {R"(decant_http_requests_total{method="POST",route="/v1/currency/add",status="403"})", 1},
      {R"(decant_http_requests_total{method="POST",route="/v1/currency/add",status="429"})", 1},
      {R"(decant_http_requests_total{method="GET",route="other",status="404"})", 2},
      {R"(decant_http_request_duration_seconds_count{route="/v1/currency/add"})", 5},
      {R"(decant_http_request_duration_seconds_bucket{route="/v1/currency/add",le="+Inf"})", 5},
      {R"(decant_policy_refusals_total{code="amount_over_limit"})", 1},
      {R"(decant_policy_refusals_total{code="rate_limited"})", 1},
      {"decant_storage_errors_total", 0},
      {R"(decant_http_refused_requests_total{status="400"})", 1},
      {"decant_storage_retries_total", 0},
  };
  for (const auto& [series, count] : expected) {
    if (count == -2)  // health: the start-up probes, however many they took, and one more
      EXPECT_GE(sample(text, series), 2) << series << "\n" << text;
    else
      EXPECT_EQ(sample(text, series), count) << series << "\n" << text;
  }
  EXPECT_GE(sample(text, "decant_storage_transactions_total"), 4) << text;

  // Three connections held open: at least three (the scrape's own is the
  // operator's, outside the players' count, and a closed one may take a moment
  // to be counted out).
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    held.push_back(fd);
  }
  double open_now = 0;
  for (int i = 0; i < 100 && open_now < 3; ++i) {
    open_now = sample(scrape(metrics_port), "decant_open_connections");
    if (open_now < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(open_now, 3);
  EXPECT_LE(open_now, 7);  // the dozen closed before are not still counted
  for (int fd : held) close(fd);
  EXPECT_GE(sample(text, "decant_storage_queue_depth"), 0) << text;

  std::string status;
  ASSERT_EQ(run_backend_program("--metrics-listen " + metrics_listen + " status", &status), 0)
      << status;
  EXPECT_NE(
      status.find(
          R"(decant_http_requests_total{method="POST",route="/v1/currency/add",status="200"} 3)"),
      std::string::npos)
      << status;
  EXPECT_NE(status.find("decant_open_connections"), std::string::npos) << status;
  EXPECT_EQ(status.find("_bucket{"), std::string::npos) << status;

  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  // One JSON line per request: count the adds by status, and see a line's fields.
  // Every other line (start, stop) is JSON too, so a log shipper meets no plain text.
  std::ifstream lines(log);
  std::string line;
  std::map<int, int> adds;
  int requests = 0;
  std::vector<std::string> events;
  int refused = 0;
  while (std::getline(lines, line)) {
    const json entry = json::parse(line, nullptr, false);
    ASSERT_TRUE(entry.is_object()) << "not a JSON line: " << line;
    if (entry.value("event", "") == "request refused") {
      ++refused;
      EXPECT_EQ(entry["status"], 400) << line;
      EXPECT_EQ(entry["reason"], "the Content-Length header is given twice") << line;
      EXPECT_EQ(entry["address"], "127.0.0.1") << line;
      continue;
    }
    if (entry.contains("event")) {
      // Where the open-file limit is low, the server also says it capped its connections.
      if (entry["event"].get<std::string>().rfind("connections capped", 0) != 0)
        events.push_back(entry["event"]);
      continue;
    }
    ++requests;
    for (const char* field : {"time", "method", "route", "path", "status", "ms", "address"})
      EXPECT_TRUE(entry.contains(field)) << field << " missing in " << line;
    if (entry["route"] == "/v1/currency/add") ++adds[entry["status"].get<int>()];
    if (entry["status"] == 429) {
      EXPECT_EQ(entry["error"], "rate_limited") << line;
    }
  }
  EXPECT_EQ(adds, (std::map<int, int>{{200, 3}, {403, 1}, {429, 1}}));
  EXPECT_GE(requests, 10);
  EXPECT_EQ(refused, 1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].rfind("serving on " + listen, 0), 0u) << events[0];
  EXPECT_EQ(events[1], "stopped");
}

// Sends a health check and waits for its whole reply; false on any failure.
bool health_on(int fd) {
  static const std::string ask = "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n";
  if (send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) != ssize_t(ask.size())) return false;
  std::string got;
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < until) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 100) <= 0) continue;
    char chunk[1024];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    got.append(chunk, size_t(n));
    const auto end = got.find("\r\n\r\n");
    if (end != std::string::npos && got.find("{\"status\":\"ok\"}", end) != std::string::npos)
      return got.rfind("HTTP/1.1 200", 0) == 0;
  }
  return false;
}

TEST(Operations, TwoThousandIdleKeepAliveConnectionsAndAnHonestPlayerAllGetTheirReplies) {
  // Both ends of every connection live in this process.
  const int wanted = int(std::min<uint64_t>(2000, (raise_open_file_limit() - 200) / 2));
  if (wanted < 2000) std::printf("only %d connections fit the open-file limit\n", wanted);

  TempDir dir;
  // The shipped limits: 2,000 connections over ten addresses stay under the per-address cap.
  TestServer server("sqlite:" + dir.path() + "/db.sqlite");
  std::vector<int> idle;
  int first_replies = 0;
  for (int i = 0; i < wanted; ++i) {
    const int fd = connect_from("127.0.0." + std::to_string(2 + i % 10), server.port());
    if (fd < 0) continue;
    idle.push_back(fd);
    first_replies += health_on(fd);  // served once, then kept alive and silent
  }
  EXPECT_EQ(int(idle.size()), wanted);
  EXPECT_EQ(first_replies, wanted);

  auto api = backend::make_http_player_api(server.base_url(), std::chrono::seconds(10));
  auto login = api->login("honest", true);
  ASSERT_TRUE(login.ok()) << login.error().message;
  httplib::Client health(server.base_url());
  health.set_keep_alive(true);
  std::vector<double> latencies;
  int failures = 0, adds = 0;
  // Inside the per-player currency rate (a burst of 60, 10 a second).
  for (int i = 0; i < 60; ++i) {
    auto before = Clock::now();
    auto checked = health.Get("/v1/health");
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    failures += !checked || checked->status != 200;
    before = Clock::now();
    auto added = api->add_currency(
        login.value().ticket,
        backend::CurrencyRequest{"CN", 10, backend::new_idempotency_key(), "test"});
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    if (added)
      ++adds;
    else
      ++failures;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Still open, and each answers again: none was dropped to make room.
  int second_replies = 0;
  for (int fd : idle) second_replies += health_on(fd);
  for (int fd : idle) close(fd);

  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double share) {
    return latencies[size_t(double(latencies.size() - 1) * share)];
  };
  std::printf(
      "%d idle keep-alive connections: honest requests %zu, failed %d, p50 %.2f ms, p99 %.2f ms "
      "(target at most 50), max %.2f ms; idle connections answered again %d\n",
      wanted, latencies.size(), failures, at(0.5), at(0.99), latencies.back(), second_replies);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(second_replies, wanted);
  EXPECT_EQ(server.service().player("honest").value().balances.at("CN"), 10 * adds);
}

// Runs SQL on its own connection; false on failure.
bool run_sql(PGconn* conn, const std::string& sql) {
  PGresult* result = PQexec(conn, sql.c_str());
  const bool ok =
      PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
  PQclear(result);
  return ok;
}

TEST(Operations, TwoServersOnOnePostgresDatabaseAtSerializableShareTicketsAndStayExact) {
  PgCluster pg;
  if (!pg.available()) GTEST_SKIP() << pg.skip_reason();
  // What a distributed database runs anyway: every transaction SERIALIZABLE.
  ASSERT_TRUE(pg.sql("ALTER DATABASE postgres SET default_transaction_isolation TO serializable"));
  backend::ServiceConfig config;
  config.rates = backend::RateLimits::none();
  config.enforce_economy_policy =
      false;  // thousands of adds a second; the policy is tested elsewhere
  TestServer first(pg.url(), config), second(pg.url(), config);

  // A ticket made by one server works on the other, and logging out on one ends it on both.
  const std::string ticket = first.login("shared");
  EXPECT_EQ(second.request("GET", "/v1/inventory", ticket).status, 200);
  const std::string spare = second.login("shared");
  EXPECT_EQ(first.request("POST", "/v1/logout", spare, "{}").status, 200);
  EXPECT_EQ(second.request("GET", "/v1/inventory", spare).status, 401);

  // Concurrent keyed adds to one balance through both servers: each counted once.
  constexpr int clients = 8, adds_each = 40;
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      auto api = backend::make_http_player_api((c % 2 ? second : first).base_url(),
                                               std::chrono::seconds(30));
      for (int i = 0; i < adds_each; ++i) {
        auto added = api->add_currency(
            ticket, backend::CurrencyRequest{"CN", 1, backend::new_idempotency_key(), "test"});
        if (!added) ++failed;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(first.service().player("shared").value().balances.at("CN"), clients * adds_each);
  expect_ledger_check_passes(pg.url());

  // A transaction that loses a serialization conflict runs again: one holding the
  // balance row commits an update made after the add took its snapshot.
  PGconn* rival = PQconnectdb(pg.url().c_str());
  ASSERT_EQ(PQstatus(rival), CONNECTION_OK);
  const auto retries_before = first.service().storage_stats().retries;
  ASSERT_TRUE(run_sql(rival, "BEGIN"));
  ASSERT_TRUE(run_sql(rival,
                      "UPDATE balances SET balance = balance + 5 WHERE code = 'CN' AND player_id = "
                      "(SELECT id FROM players WHERE custom_id = 'shared')"));
  ASSERT_TRUE(run_sql(rival,
                      "INSERT INTO ledger(player_id, code, delta, balance, at_ms, source) "
                      "SELECT player_id, code, 5, balance, 0, 'system' FROM balances WHERE code = "
                      "'CN' AND player_id = (SELECT id FROM players WHERE custom_id = 'shared')"));
  std::thread blocked([&] {
    auto reply = first.request("POST", "/v1/currency/add", ticket, R"({"code":"CN","amount":1})");
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body.value("balance", 0), clients * adds_each + 6) << reply.body.dump();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the add waits on the row now
  ASSERT_TRUE(run_sql(rival, "COMMIT"));
  blocked.join();
  PQfinish(rival);
  const auto retries = first.service().storage_stats().retries - retries_before;
  std::printf(
      "two servers at SERIALIZABLE: %d adds exact; the conflicting add ran %llu more times\n",
      clients * adds_each, static_cast<unsigned long long>(retries));
  EXPECT_GE(retries, 1u);
  expect_ledger_check_passes(pg.url());
}

}  // namespace
