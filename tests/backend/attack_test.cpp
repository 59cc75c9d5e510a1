// Requests made to fool the server, on SQLite and on PostgreSQL: a second
// request hidden in the framing of a first (smuggling), folded and doubled
// headers, a redirect to another host, floods of events, user-data writes,
// progress saves, purchases, link calls and guessed tickets. Nothing is accepted that should not
// be, each refusal is counted, and an honest player from another address is served throughout.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "backend/client.h"
#include "support.h"

namespace {

using namespace backend_test;
using Clock = std::chrono::steady_clock;

// One reply as it came off the wire.
struct WireReply {
  int status = 0;
  std::string head, body;
  bool ok() const { return status != 0; }
  std::string header(const std::string& name) const {
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

// A raw keep-alive connection from a chosen loopback address.
class Wire {
 public:
  Wire(const std::string& source, int port) : fd_(connect_from(source, port)) {}
  ~Wire() {
    if (fd_ >= 0) close(fd_);
  }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;
  bool open() const { return fd_ >= 0; }

  void send_text(const std::string& text) { send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }

  // The next reply, or one with status 0 when none came within the timeout.
  WireReply next(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto until = Clock::now() + timeout;
    for (;;) {
      const size_t end = pending_.find("\r\n\r\n");
      if (end != std::string::npos) {
        WireReply reply;
        reply.head = pending_.substr(0, end + 2);
        const std::string length = reply.header("Content-Length");
        const size_t size = length.empty() ? 0 : std::stoul(length);
        if (pending_.size() >= end + 4 + size) {
          reply.status = std::atoi(pending_.c_str() + 9);
          reply.body = pending_.substr(end + 4, size);
          pending_.erase(0, end + 4 + size);
          return reply;
        }
      }
      if (!read_some(until)) return {};
    }
  }

  // True when the server closed the connection (after whatever it sent).
  bool closed_by_server(std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    const auto until = Clock::now() + timeout;
    while (read_some(until)) {
    }
    return closed_;
  }
  // What arrived but was not taken as a reply.
  const std::string& unread() const { return pending_; }

  WireReply request(const std::string& method, const std::string& path, const std::string& ticket,
                    const std::string& body = "") {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: x\r\n";
    if (!ticket.empty()) text += "Authorization: Bearer " + ticket + "\r\n";
    if (method == "POST")
      text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n";
    send_text(text + "\r\n" + body);
    return next();
  }

 private:
  bool read_some(Clock::time_point until) {
    while (!closed_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return false;
      pollfd waiting{fd_, POLLIN, 0};
      if (poll(&waiting, 1, int(left.count())) <= 0) continue;
      char chunk[16384];
      const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) {
        closed_ = true;
        return false;
      }
      pending_.append(chunk, size_t(got));
      return true;
    }
    return false;
  }

  int fd_;
  std::string pending_;
  bool closed_ = false;
};

std::string add_request(const std::string& ticket, const std::string& key) {
  const std::string body =
      R"({"code":"CN","amount":7,"reason":"smuggled","idempotencyKey":")" + key + "\"}";
  return "POST /v1/currency/add HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + ticket +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// The honest player: an add and a health check every 150 ms (inside its
// currency rate) from an address of its own.
class HonestPlayer {
 public:
  HonestPlayer(TestServer& server) : ticket_(server.login("honest")) {
    thread_ = std::thread([this, port = server.port()] {
      Wire wire("127.0.0.2", port);
      while (!stop_) {
        const std::string body = R"({"code":"CN","amount":1,"reason":"honest","idempotencyKey":")" +
                                 backend::new_idempotency_key() + "\"}";
        const WireReply added = wire.request("POST", "/v1/currency/add", ticket_, body);
        const WireReply health = wire.request("GET", "/v1/health", "");
        if (added.status == 200) ++adds_;
        if (added.status != 200 || health.status != 200) ++failures_;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
      }
    });
  }
  // Stops once it has made a few adds, and returns how many of its calls failed.
  int finish() {
    while (adds_ + failures_ < 5) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop_ = true;
    thread_.join();
    return failures_;
  }
  int adds() const { return adds_; }

 private:
  std::string ticket_;
  std::atomic<bool> stop_{false};
  std::atomic<int> adds_{0}, failures_{0};
  std::thread thread_;
};

struct Refusals {
  std::map<int, int> statuses;
  int without_retry_after = 0;
  void count(const WireReply& reply) {
    ++statuses[reply.status];
    if (reply.status == 429 && reply.header("Retry-After").empty()) ++without_retry_after;
  }
};

int64_t metric(const TestServer& server, const std::string& line) {
  httplib::Client client("127.0.0.1", server.metrics_port());
  auto text = client.Get("/metrics");
  if (!text) return -1;
  const size_t at = text->body.find(line + " ");
  return at == std::string::npos ? 0 : std::stoll(text->body.substr(at + line.size() + 1));
}

void attacks_are_refused(const std::string& db_url) {
  namespace fs = std::filesystem;
  TempDir site;
  fs::create_directories(fs::path(site.path()) / "name");
  std::ofstream(fs::path(site.path()) / "index.html") << "page";
  backend::ServerOptions options;
  options.metrics_port = 0;
  options.web_dir = site.path();
  TestServer server(db_url, {}, backend::system_clock_ms, nullptr, options);
  const std::string victim = server.login("victim");
  const std::string attacker = server.login("attacker");
  HonestPlayer honest(server);

  // Each attack carries, after what the server should read as its body, an
  // add of the victim's coins: a server that frames the request otherwise
  // than a proxy in front would runs it as a second request.
  int key = 0;
  auto smuggled = [&] { return add_request(victim, "smuggled-" + std::to_string(++key)); };
  const std::string events = "POST /v1/events HTTP/1.1\r\nHost: x\r\n";
  const std::string json_type = "Content-Type: application/json\r\n";
  const std::string chunked_body = "2\r\n{}\r\n0\r\n\r\n";
  struct Attack {
    const char* name;
    std::string text;
  };
  const Attack attacks[] = {
      {"a coding after chunked",
       events + json_type + "Transfer-Encoding: chunked, identity\r\nContent-Length: 2\r\n\r\n{}" +
           smuggled()},
      {"a coding that only ends in chunked",
       events + json_type + "Transfer-Encoding: xchunked\r\nContent-Length: 2\r\n\r\n{}" +
           smuggled()},
      {"identity beside a length",
       events + json_type + "Transfer-Encoding: identity\r\nContent-Length: 2\r\n\r\n{}" +
           smuggled()},
      {"a coding before chunked",
       events + json_type + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked_body + smuggled()},
      {"chunked beside a length", events + json_type +
                                      "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n" +
                                      chunked_body + smuggled()},
      {"chunked twice", events + json_type +
                            "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" +
                            chunked_body + smuggled()},
      {"a space before the colon",
       events + json_type + "Transfer-Encoding : chunked\r\nContent-Length: 2\r\n\r\n{}" +
           smuggled()},
      {"a folded Transfer-Encoding",
       events + json_type +
           "Content-Length: 2\r\nTransfer-Encoding: identity,\r\n chunked\r\n\r\n" + "{}" +
           smuggled()},
      {"a folded line",
       events + json_type + "X-Note: one\r\n\ttwo\r\nContent-Length: 2\r\n\r\n{}" + smuggled()},
      {"the length twice",
       events + json_type + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}" + smuggled()},
      {"two content types",
       events + json_type + "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}" + smuggled()},
      {"two tickets", "POST /v1/currency/add HTTP/1.1\r\nHost: x\r\n" + json_type +
                          "Authorization: Bearer " + attacker + "\r\nAuthorization: Bearer " +
                          victim + "\r\nContent-Length: 13\r\n\r\n{\"code\":\"CN\"}"},
      {"two hosts", "GET /v1/health HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n" + smuggled()},
      {"lines ending in LF alone", "GET /v1/health HTTP/1.1\nHost: x\n\n" + smuggled()},
  };
  const int64_t refused_before =
      metric(server, "decant_http_refused_requests_total{status=\"400\"}");
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    Wire wire("127.0.0.3", server.port());
    ASSERT_TRUE(wire.open());
    wire.send_text(attack.text);
    const WireReply reply = wire.next();
    EXPECT_EQ(reply.status, 400) << reply.head;
    EXPECT_TRUE(wire.closed_by_server()) << "the connection stayed open";
    EXPECT_EQ(wire.unread(), "") << "a second reply came";
  }
  EXPECT_EQ(server.service().player("victim").value().balances.at("CN"), 0)
      << "a smuggled add was applied";
  EXPECT_GE(metric(server, "decant_http_refused_requests_total{status=\"400\"}") - refused_before,
            int64_t(std::size(attacks)));

  // Oversized heads and bodies: refused before they are read, and counted.
  {
    Wire wire("127.0.0.3", server.port());
    wire.send_text("GET /v1/health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'b') +
                   "\r\n\r\n");
    EXPECT_EQ(wire.next().status, 431);
    Wire body("127.0.0.3", server.port());
    body.send_text(events + json_type + "Content-Length: 1000000\r\n\r\n");
    EXPECT_EQ(body.next().status, 413);
  }
  EXPECT_EQ(metric(server, "decant_http_refused_requests_total{status=\"431\"}"), 1);
  EXPECT_EQ(metric(server, "decant_http_refused_requests_total{status=\"413\"}"), 1);

  // A redirect never names another host: "//name/" would be the host "name".
  for (const char* path : {"//name", "/%2F%2Fname", "///name", "/name"}) {
    Wire wire("127.0.0.3", server.port());
    const WireReply reply = wire.request("GET", path, "");
    EXPECT_EQ(reply.status, 301) << path;
    EXPECT_EQ(reply.header("Location"), "/name/") << path;
  }

  // Floods from one player on one address: events of 8 KiB and user-data
  // writes of 16 KiB as fast as the server answers, and guessed tickets.
  const backend::RateLimits& rates = server.service().config().rates;
  const auto flood_start = Clock::now();
  Refusals event_flood, data_flood, ticket_flood;
  {
    Wire wire("127.0.0.4", server.port());
    const std::string event = R"({"service":"flood","event":"big","time":"now","payload":")" +
                              std::string(8000, 'e') + "\"}";
    for (int i = 0; i < 400; ++i)
      event_flood.count(wire.request("POST", "/v1/events", attacker, event));
    const std::string write_body = R"({"data":{"blob":")" + std::string(16000, 'd') + "\"}}";
    for (int i = 0; i < 400; ++i)
      data_flood.count(wire.request("POST", "/v1/user-data", attacker, write_body));
  }
  {
    Wire wire("127.0.0.5", server.port());
    for (int i = 0; i < 2000; ++i) {
      const std::string guess = backend::new_idempotency_key() + backend::new_idempotency_key();
      ticket_flood.count(wire.request("GET", "/v1/inventory", guess));
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - flood_start).count();
  std::printf(
      "floods in %.1f s: events 200:%d 429:%d; user data 200:%d 429:%d; guessed tickets 401:%d "
      "429:%d\n",
      seconds, event_flood.statuses[200], event_flood.statuses[429], data_flood.statuses[200],
      data_flood.statuses[429], ticket_flood.statuses[401], ticket_flood.statuses[429]);
  // What the byte buckets let through: their burst, and their refill over the run.
  auto most = [&](const backend::Rate& bytes, double each) {
    return int((bytes.burst + bytes.per_second * seconds) / each) + 1;
  };
  EXPECT_LE(event_flood.statuses[200], most(rates.event_bytes_per_player, 8000));
  EXPECT_EQ(event_flood.statuses[200] + event_flood.statuses[429], 400);
  EXPECT_LE(data_flood.statuses[200], most(rates.user_data_bytes_per_player, 16000));
  EXPECT_EQ(data_flood.statuses[200] + data_flood.statuses[429], 400);
  EXPECT_LE(ticket_flood.statuses[401], int(rates.auth_failures_per_address.burst +
                                            rates.auth_failures_per_address.per_second * seconds) +
                                            1);
  EXPECT_EQ(ticket_flood.statuses[401] + ticket_flood.statuses[429], 2000);
  for (const Refusals* flood : {&event_flood, &data_flood, &ticket_flood})
    EXPECT_EQ(flood->without_retry_after, 0);
  auto recent = server.service().recent_events(1000);
  ASSERT_TRUE(recent);
  EXPECT_EQ(int(recent.value().size()), event_flood.statuses[200]);

  // Floods of the routes that keep a player's progress, shop items and devices,
  // each from a player of its own as fast as the server answers: each stops at
  // the tightest per-player limit it is under, and nothing past it is stored.
  {
    // 64 devices' hint counts with long names, about 3.5 KB, a new count each time.
    auto progress = [](int i) {
      nlohmann::json hints = nlohmann::json::object();
      for (int d = 0; d < 64; ++d)
        hints["device-" + std::to_string(d) + std::string(30, 'x')] = {i, 0};
      return nlohmann::json{{"record", {{"stocks", {{"hints", hints}}}}}}.dump();
    };
    const double progress_bytes = double(progress(99).size());
    struct Limit {
      const backend::Rate& rate;
      double cost;
    };
    struct RouteFlood {
      const char* player;
      const char* path;
      std::function<std::string(int)> body;
      std::vector<Limit> limits;
    };
    const std::string code = R"(,"code":"ABCDE-FGHJK"})";
    const RouteFlood floods[] = {
        {"flood-progress",
         "/v1/progress",
         progress,
         {{rates.user_data_per_player, 1}, {rates.user_data_bytes_per_player, progress_bytes}}},
        {"flood-shop",
         "/v1/shop/purchase",
         [](int i) {
           return R"({"kind":"bottle","index":1,"idempotencyKey":"buy-)" + std::to_string(i) +
                  "\"}";
         },
         {{rates.currency_per_player, 1}}},
        {"flood-code",
         "/v1/links/code",
         [](int) { return std::string(R"({"kind":"link"})"); },
         {{rates.link_calls_per_player, 1}, {rates.codes_made_per_player, 1}}},
        {"flood-preview",
         "/v1/links/preview",
         [&](int) { return R"({"customId":"flood-preview")" + code; },
         {{rates.link_calls_per_player, 1}, {rates.code_attempts_per_player, 1}}},
        {"flood-redeem",
         "/v1/links/redeem",
         [&](int) { return R"({"customId":"flood-redeem")" + code; },
         {{rates.link_calls_per_player, 1}, {rates.code_attempts_per_player, 1}}},
        {"flood-unlink",
         "/v1/links/unlink",
         [](int) { return std::string(R"({"customId":"victim"})"); },
         {{rates.link_calls_per_player, 1}}},
    };
    std::map<std::string, int> through;
    for (const RouteFlood& flood : floods) {
      SCOPED_TRACE(flood.path);
      const std::string ticket = server.login(flood.player);
      Wire wire("127.0.0.7", server.port());
      Refusals refusals;
      const auto start = Clock::now();
      for (int i = 0; i < 200; ++i)
        refusals.count(wire.request("POST", flood.path, ticket, flood.body(i)));
      const double took = std::chrono::duration<double>(Clock::now() - start).count();
      int most = 200;
      for (const Limit& limit : flood.limits)
        most =
            std::min(most, int((limit.rate.burst + limit.rate.per_second * took) / limit.cost) + 1);
      const int refused = refusals.statuses[429];
      through[flood.player] = 200 - refused;
      std::printf("%s: %d of 200 through in %.2f s (at most %d), %d refused with 429\n", flood.path,
                  200 - refused, took, most, refused);
      EXPECT_LE(200 - refused, most);
      EXPECT_GT(refused, 0);
      EXPECT_EQ(refusals.without_retry_after, 0);
      EXPECT_EQ(refusals.statuses[500], 0);
    }
    // What got through is all that was stored: a version per saved record, an
    // event in the account's history per code made.
    auto record = server.service().progress(server.login("flood-progress"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record.value().version, through["flood-progress"]);
    auto history = server.service().player_account_events("flood-code");
    ASSERT_TRUE(history);
    size_t codes = 0;
    for (const backend::AccountEvent& event : history.value()) codes += event.action == "link code";
    EXPECT_EQ(codes, size_t(through["flood-code"]));
  }
  // Players who each stay inside their own link limit, all from one address:
  // the address's limit stops them together.
  {
    std::vector<std::string> tickets;
    const int players =
        int(rates.link_calls_per_address.burst / rates.link_calls_per_player.burst) + 5;
    // In-process, so that making their accounts is not a flood from an address too.
    for (int p = 0; p < players; ++p)
      tickets.push_back(server.service().login("crowd-" + std::to_string(p), true).value().ticket);
    Wire wire("127.0.0.8", server.port());
    Refusals crowd;
    const auto start = Clock::now();
    const int each = int(rates.link_calls_per_player.burst);
    for (const std::string& ticket : tickets)
      for (int i = 0; i < each; ++i)
        crowd.count(wire.request("POST", "/v1/links/unlink", ticket, R"({"customId":"victim"})"));
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const int through = players * each - crowd.statuses[429];
    std::printf("one address, %d players: %d of %d link calls through in %.2f s\n", players,
                through, players * each, took);
    EXPECT_LE(through, int(rates.link_calls_per_address.burst +
                           rates.link_calls_per_address.per_second * took) +
                           1);
    EXPECT_GT(crowd.statuses[429], 0);
    EXPECT_EQ(crowd.statuses[429] + crowd.statuses[404], players * each)
        << "not refused by a limit";
    EXPECT_EQ(crowd.without_retry_after, 0);
  }

  // What one player keeps: the budget in the title's policy refuses past it.
  std::string policy(backend::shipped_economy_policy());
  policy.replace(policy.find("\"userDataBytes\": 262144"), 23, "\"userDataBytes\": 20000");
  policy.replace(policy.find("\"eventBytesPerDay\": 1048576"), 27, "\"eventBytesPerDay\": 12000");
  ASSERT_TRUE(server.service().set_title_data("EconomyPolicy", policy).ok());
  {
    const std::string thrifty = server.login("thrifty");
    Wire wire("127.0.0.6", server.port());
    const std::string half = R"({"data":{"a":")" + std::string(9000, 'a') + "\"}}";
    const std::string other = R"({"data":{"b":")" + std::string(9000, 'b') + "\"}}";
    const std::string third = R"({"data":{"c":")" + std::string(9000, 'c') + "\"}}";
    EXPECT_EQ(wire.request("POST", "/v1/user-data", thrifty, half).status, 200);
    EXPECT_EQ(wire.request("POST", "/v1/user-data", thrifty, other).status, 200);
    const WireReply over = wire.request("POST", "/v1/user-data", thrifty, third);
    EXPECT_EQ(over.status, 409);
    EXPECT_NE(over.body.find("limit_exceeded"), std::string::npos) << over.body;
    // The progress record is user data too, held to the same budget.
    nlohmann::json hints = nlohmann::json::object();
    for (int d = 0; d < 64; ++d)
      hints["device-" + std::to_string(d) + std::string(30, 'x')] = {1, 0};
    const WireReply record =
        wire.request("POST", "/v1/progress", thrifty,
                     nlohmann::json{{"record", {{"stocks", {{"hints", hints}}}}}}.dump());
    EXPECT_EQ(record.status, 409);
    EXPECT_NE(record.body.find("limit_exceeded"), std::string::npos) << record.body;
    EXPECT_EQ(server.service().progress(thrifty).value().version, 0) << "the record was stored";
    EXPECT_EQ(wire.request("POST", "/v1/progress", thrifty, R"({"record":{"quests":[1]}})").status,
              200)
        << "a small record fits";
    const std::string event =
        R"({"service":"s","event":"e","time":"t","payload":")" + std::string(7000, 'p') + "\"}";
    EXPECT_EQ(wire.request("POST", "/v1/events", thrifty, event).status, 200);
    const WireReply spent = wire.request("POST", "/v1/events", thrifty, event);
    EXPECT_EQ(spent.status, 429);
    EXPECT_NE(spent.body.find("budget_reached"), std::string::npos) << spent.body;
    EXPECT_FALSE(spent.header("Retry-After").empty());
  }

  EXPECT_EQ(honest.finish(), 0) << "the honest player was refused or failed";
  EXPECT_EQ(server.service().player("honest").value().balances.at("CN"), honest.adds());
}

TEST(Attacks, AreRefusedOnSqlite) {
  TempDir dir;
  attacks_are_refused("sqlite:" + dir.path() + "/db.sqlite");
}

TEST(Attacks, AreRefusedOnPostgres) {
  PgCluster pg;
  if (!pg.available()) GTEST_SKIP() << pg.skip_reason();
  attacks_are_refused(pg.url());
}

}  // namespace
