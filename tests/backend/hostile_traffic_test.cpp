// The server under traffic that means it harm: a thousand slow and idle
// connections beside an honest player, bodies announced too large, headers
// trickling in, one address opening connection after connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "backend/client.h"
#include "backend/http_player_api.h"
#include "support.h"

namespace {

using namespace backend_test;
using Clock = std::chrono::steady_clock;

void send_text(int fd, const std::string& text) {
  send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// What arrives within `timeout` until the server closes; `closed` tells whether it did.
std::string read_until_closed(int fd, std::chrono::milliseconds timeout, bool* closed = nullptr) {
  std::string got;
  const auto until = Clock::now() + timeout;
  if (closed) *closed = false;
  while (Clock::now() < until) {
    pollfd waiting{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (poll(&waiting, 1, int(std::max<int64_t>(left.count(), 1))) <= 0) continue;
    char chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    got.append(chunk, size_t(n));
  }
  return got;
}

// What arrives until a reply's head is in (or the server closes, or time runs out).
std::string read_head(int fd, std::chrono::milliseconds timeout) {
  std::string got;
  const auto until = Clock::now() + timeout;
  while (got.find("\r\n\r\n") == std::string::npos && Clock::now() < until) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 50) <= 0) continue;
    char chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, size_t(n));
  }
  return got;
}

// True when the server has closed this connection.
bool closed_by_server(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  if (poll(&waiting, 1, 0) <= 0) return false;
  char byte;
  return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

TEST(HostileTraffic, AThousandSlowAndIdleConnectionsDoNotStarveAnHonestPlayer) {
  // Both ends of every connection live in this process.
  const int wanted = int(std::min<uint64_t>(1000, (raise_open_file_limit() - 200) / 2));
  if (wanted < 1000) std::printf("only %d connections fit the open-file limit\n", wanted);

  TempDir dir;
  TestServer server("sqlite:" + dir.path() + "/db.sqlite");  // the shipped limits and rates
  // Attackers spread over ten addresses, each under the per-address cap.
  struct Held {
    int fd = -1;
    bool slow = false;
    std::string source;
  };
  std::vector<Held> held(static_cast<size_t>(wanted));
  const std::string slow_start = "GET /v1/health HTTP/1.1\r\nHost: x\r\nX-Slow: ";
  auto open = [&](Held& h) {
    h.fd = connect_from(h.source, server.port());
    if (h.fd >= 0 && h.slow) send_text(h.fd, slow_start);
  };
  for (int i = 0; i < wanted; ++i) {
    held[size_t(i)].slow = i % 2 == 0;
    held[size_t(i)].source = "127.0.0." + std::to_string(2 + i % 10);
    open(held[size_t(i)]);
  }

  std::atomic<bool> done{false};
  std::atomic<int> reopened{0}, open_at_worst{wanted};
  std::thread attacker([&] {
    auto next_byte = Clock::now();
    while (!done) {
      int open_now = 0;
      const bool trickle = Clock::now() >= next_byte;
      if (trickle) next_byte += std::chrono::seconds(1);
      for (Held& h : held) {
        if (h.fd >= 0 && closed_by_server(h.fd)) {
          close(h.fd);
          h.fd = -1;
        }
        if (h.fd < 0) {
          open(h);
          ++reopened;
        } else if (h.slow && trickle) {
          send_text(h.fd, "a");  // one header byte a second, never the end
        }
        open_now += h.fd >= 0;
      }
      open_at_worst = std::min(open_at_worst.load(), open_now);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  // The honest player: health checks and coin adds on one keep-alive connection each.
  auto api = backend::make_http_player_api(server.base_url(), std::chrono::seconds(10));
  auto login = api->login("honest", true);
  ASSERT_TRUE(login.ok()) << login.error().message;
  httplib::Client health(server.base_url());
  health.set_keep_alive(true);
  std::vector<double> latencies;
  int failures = 0, adds = 0;
  const auto end = Clock::now() + std::chrono::seconds(7);  // past the header timeout: churn too
  while (Clock::now() < end) {
    auto before = Clock::now();
    auto checked = health.Get("/v1/health");
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    if (!checked || checked->status != 200) ++failures;
    before = Clock::now();
    auto added = api->add_currency(
        login.value().ticket,
        backend::CurrencyRequest{"CN", 10, backend::new_idempotency_key(), "test"});
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    if (!added) {
      ++failures;
      ADD_FAILURE() << added.error().code << ": " << added.error().message;
    } else {
      ++adds;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  done = true;
  attacker.join();
  for (Held& h : held)
    if (h.fd >= 0) close(h.fd);

  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double share) {
    return latencies[size_t(double(latencies.size() - 1) * share)];
  };
  std::printf(
      "hostile traffic: %d slow or idle connections (at least %d open at once, %d reopened after "
      "the server cut them); honest requests %zu, failed %d, p50 %.2f ms, p99 %.2f ms, max %.2f "
      "ms\n",
      wanted, open_at_worst.load(), reopened.load(), latencies.size(), failures, at(0.5), at(0.99),
      latencies.back());
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(server.service().player("honest").value().balances.at("CN"), 10 * adds);
}

TEST(HostileTraffic, ABodyAnnouncedTooLargeGets413BeforeItIsSent) {
  TempDir dir;
  TestServer server("sqlite:" + dir.path() + "/db.sqlite");
  const int fd = connect_from("127.0.0.1", server.port());
  ASSERT_GE(fd, 0);
  send_text(fd,
            "POST /v1/currency/add HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            "Content-Length: 10485760\r\n\r\n");
  // The body deadline is 10 s; the answer comes well inside 5 without a byte of the body.
  const std::string reply = read_until_closed(fd, std::chrono::seconds(5));
  close(fd);
  EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
  EXPECT_NE(reply.find("too_large"), std::string::npos) << reply;
}

TEST(HostileTraffic, TricklingHeadersAreCutOffIdleKeepAliveIsNotAndAnAddressIsCapped) {
  TempDir dir;
  backend::ServerOptions options;
  options.header_timeout = std::chrono::milliseconds(1000);
  options.max_connections_per_address = 4;
  TestServer server("sqlite:" + dir.path() + "/db.sqlite", {}, backend::system_clock_ms, nullptr,
                    options);

  // Headers a byte at a time: cut off at the header deadline, however steady the trickle.
  const int slow = connect_from("127.0.0.2", server.port());
  ASSERT_GE(slow, 0);
  send_text(slow, "GET /v1/health HTTP/1.1\r\n");
  bool closed = false;
  for (int i = 0; i < 20 && !closed; ++i) {
    send_text(slow, "X");
    read_until_closed(slow, std::chrono::milliseconds(250), &closed);
  }
  close(slow);
  EXPECT_TRUE(closed) << "a header trickle kept its connection for 5 s";

  // A kept-alive connection may rest between requests far longer than the header deadline.
  const int resting = connect_from("127.0.0.3", server.port());
  const std::string health = "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n";
  send_text(resting, health);
  EXPECT_EQ(read_until_closed(resting, std::chrono::milliseconds(500)).rfind("HTTP/1.1 200", 0),
            0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  send_text(resting, health);
  EXPECT_EQ(read_until_closed(resting, std::chrono::milliseconds(500)).rfind("HTTP/1.1 200", 0),
            0u);
  close(resting);

  // One address holds at most four; the fifth hears why, others are not affected.
  std::vector<int> mine;
  for (int i = 0; i < 4; ++i) {
    mine.push_back(connect_from("127.0.0.4", server.port()));
    send_text(mine.back(), health);
    EXPECT_EQ(
        read_until_closed(mine.back(), std::chrono::milliseconds(500)).rfind("HTTP/1.1 200", 0),
        0u);
  }
  const int fifth = connect_from("127.0.0.4", server.port());
  const std::string refused = read_until_closed(fifth, std::chrono::seconds(2));
  close(fifth);
  EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
  EXPECT_NE(refused.find("too_many_connections"), std::string::npos) << refused;
  EXPECT_EQ(server.request("GET", "/v1/health").status, 200);
  close(mine.back());
  mine.pop_back();
  std::string again;
  for (int i = 0; i < 20 && again.rfind("HTTP/1.1 200", 0) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // until the server saw the close
    const int another = connect_from("127.0.0.4", server.port());
    send_text(another, health);
    again = read_until_closed(another, std::chrono::milliseconds(300));
    close(another);
  }
  EXPECT_EQ(again.rfind("HTTP/1.1 200", 0), 0u) << again;
  for (int fd : mine) close(fd);

  // An encoded NUL or a broken escape in the path is refused outright.
  for (const char* target : {"/v1/health%00", "/v1/health%0", "/v1/user-data?keys=a%00b"}) {
    const int fd = connect_from("127.0.0.5", server.port());
    send_text(fd, std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(read_until_closed(fd, std::chrono::milliseconds(500)).rfind("HTTP/1.1 400", 0), 0u)
        << target;
    close(fd);
  }
}

// A reply larger than the socket takes at once, to a player slow to read it,
// still arrives whole, and the connection then serves the next request.
TEST(HostileTraffic, AReplyLargerThanTheSocketTakesArrivesWholeToASlowReader) {
  TempDir dir;
  TestServer server("sqlite:" + dir.path() + "/db.sqlite");
  const std::string ticket = server.login("slow-reader");
  const std::string value(900 * 1024, 'v');
  for (const char* key : {"a", "b", "c", "d"})
    ASSERT_TRUE(server.service().set_title_data(key, value).ok());

  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  const int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(server.port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const std::string request =
      "GET /v1/title-data?keys=a,b,c,d HTTP/1.1\r\nHost: x\r\n"
      "Authorization: Bearer " +
      ticket + "\r\n\r\n";
  send_text(fd, request);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // not reading yet

  // Reads one reply: its headers, then as many bytes as they announce.
  auto read_reply = [&] {
    std::string got;
    size_t header_end = std::string::npos, length = 0;
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
      if (header_end != std::string::npos && got.size() >= header_end + 4 + length) break;
      pollfd waiting{fd, POLLIN, 0};
      if (poll(&waiting, 1, 100) <= 0) continue;
      char chunk[65536];
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      got.append(chunk, size_t(n));
      if (header_end == std::string::npos &&
          (header_end = got.find("\r\n\r\n")) != std::string::npos) {
        const size_t at = got.find("Content-Length: ");
        length = at < header_end ? std::stoul(got.substr(at + 16)) : 0;
      }
    }
    EXPECT_NE(header_end, std::string::npos);
    return std::pair{got.substr(0, header_end + 4),
                     got.substr(std::min(got.size(), header_end + 4))};
  };
  auto [head, body] = read_reply();
  EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  ASSERT_TRUE(parsed.is_object()) << body.size() << " bytes";
  for (const char* key : {"a", "b", "c", "d"}) EXPECT_EQ(parsed["data"][key], value) << key;

  send_text(fd, request);
  auto [again, rest] = read_reply();
  EXPECT_EQ(again.rfind("HTTP/1.1 200", 0), 0u) << again;
  EXPECT_EQ(rest.size(), body.size());
  close(fd);
}

}  // namespace

namespace {

// 21,000 connections against a server whose open-file limit is 20,000, as on a
// default machine: the cap sits below the limit, every connection past it
// hears 503 with Retry-After at once, and a player already connected is
// served as before. The client ends live in three child processes, since
// one process may not hold them all.
struct FloodCount {
  int served = 0, refused = 0, refused_without_retry = 0, silent = 0;
};

// Opens `count` connections from addresses of its own, each asking for the
// health check; keeps those served open until `release` is readable.
FloodCount flood_from(int part, int count, int port) {
  FloodCount out;
  const std::string health = "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<int> held;
  for (int first = 0; first < count; first += 500) {
    std::vector<int> batch;
    for (int i = first; i < std::min(count, first + 500); ++i) {
      // At most 200 from one address, under its cap of 256.
      const int n = part * count + i;
      const int fd = connect_from(
          "127.1." + std::to_string(n / 200 / 250) + "." + std::to_string(1 + n / 200 % 250), port);
      if (fd < 0) {
        ++out.silent;
        continue;
      }
      send_text(fd, health);
      batch.push_back(fd);
    }
    for (int fd : batch) {
      const std::string head = read_head(fd, std::chrono::seconds(5));
      if (head.rfind("HTTP/1.1 200", 0) == 0) {
        ++out.served;
        held.push_back(fd);
        continue;
      }
      if (head.rfind("HTTP/1.1 503", 0) == 0) {
        ++out.refused;
        if (head.find("Retry-After: ") == std::string::npos) ++out.refused_without_retry;
      } else {
        ++out.silent;
      }
      close(fd);
    }
  }
  return out;
}

TEST(HostileTraffic, TwentyOneThousandConnectionsMeetTheCapNotTheFileLimit) {
  constexpr int parts = 3, per_part = 7000;
  TempDir dir;
  BackendProcess server({"--db", "sqlite:" + dir.path() + "/db.sqlite"}, 20000);
  ASSERT_TRUE(server.running()) << server.log();
  EXPECT_NE(server.log().find("connections capped at 18000"), std::string::npos) << server.log();

  // The flooders first, before this process has threads of its own to fork with.
  struct Child {
    int pid = -1, report = -1, release = -1;
  };
  std::vector<Child> children(parts);
  for (int part = 0; part < parts; ++part) {
    int report[2], release[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(release), 0);
    const int pid = fork();
    if (pid == 0) {
      close(report[0]);
      close(release[1]);
      // The ends kept for the earlier children, or they never hear the release.
      for (int earlier = 0; earlier < part; ++earlier) {
        close(children[size_t(earlier)].report);
        close(children[size_t(earlier)].release);
      }
      char go;
      if (read(release[0], &go, 1) != 1) _exit(1);  // the first byte starts the flood
      const FloodCount count = flood_from(part, per_part, server.port());
      if (write(report[1], &count, sizeof count) != ssize_t(sizeof count)) _exit(1);
      while (read(release[0], &go, 1) > 0) {
      }  // the test closing its end lets the connections go
      _exit(0);
    }
    close(report[1]);
    close(release[0]);
    children[size_t(part)] = Child{pid, report[0], release[1]};
  }

  const std::string health = "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n";
  const int honest = connect_from("127.0.0.2", server.port());
  ASSERT_GE(honest, 0);
  std::atomic<bool> done{false}, flooding{false};
  std::vector<double> before, during;
  int honest_failures = 0;
  std::thread player([&] {
    while (!done) {
      const auto start = Clock::now();
      send_text(honest, health);
      const std::string head = read_head(honest, std::chrono::seconds(5));
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (head.rfind("HTTP/1.1 200", 0) != 0) ++honest_failures;
      (flooding ? during : before).push_back(ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  flooding = true;
  const auto flood_start = Clock::now();
  for (const Child& child : children) EXPECT_EQ(write(child.release, "g", 1), 1);
  FloodCount total;
  for (const Child& child : children) {
    FloodCount count;
    EXPECT_EQ(read(child.report, &count, sizeof count), ssize_t(sizeof count));
    total.served += count.served;
    total.refused += count.refused;
    total.refused_without_retry += count.refused_without_retry;
    total.silent += count.silent;
  }
  const double flood_s = std::chrono::duration<double>(Clock::now() - flood_start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  done = true;
  player.join();
  // A new connection past the cap is told at once, not left waiting.
  const int late = connect_from("127.0.0.3", server.port());
  send_text(late, health);
  const std::string late_reply = read_head(late, std::chrono::seconds(2));
  close(late);

  httplib::Client metrics("127.0.0.1", server.metrics_port());
  auto text = metrics.Get("/metrics");
  for (const Child& child : children) {
    close(child.release);
    close(child.report);
    waitpid(child.pid, nullptr, 0);
  }
  close(honest);
  ASSERT_TRUE(text);

  auto median = [](std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  std::printf(
      "%d connections in %.1f s: %d served and held, %d answered 503, %d unanswered; the "
      "connected player's median %.2f ms before, %.2f ms during\n",
      parts * per_part, flood_s, total.served, total.refused, total.silent, median(before),
      median(during));
  EXPECT_NE(text->body.find("decant_connection_limit 18000"), std::string::npos);
  EXPECT_LE(total.served, 18000);
  EXPECT_GE(total.served, 18000 - 10);  // the honest player and the metrics hold a few
  EXPECT_EQ(total.refused + total.served, parts * per_part);
  EXPECT_EQ(total.refused_without_retry, 0);
  EXPECT_EQ(total.silent, 0);
  EXPECT_EQ(honest_failures, 0);
  EXPECT_EQ(late_reply.rfind("HTTP/1.1 503", 0), 0u) << late_reply;
}

}  // namespace
