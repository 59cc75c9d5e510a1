// The economy over real HTTP: the policy refuses what a forging client asks and
// lets the game's own calls through, keyed changes survive a network that loses
// replies, and the limits on logins, accounts, currency calls and tickets.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "backend/client.h"
#include "backend/http_player_api.h"
#include "backend/player_details.h"
#include "ledger_check.h"
#include "support.h"

namespace {

using namespace backend_test;
using backend::ServiceConfig;
using nlohmann::json;

// With rates off, a refusal in these tests comes from the policy and not from the number of calls
// made. GM starts at 0 so that it appears in the inventory and a forged change to it would show.
ServiceConfig without_rate_limits() {
  ServiceConfig config;
  config.rates = backend::RateLimits::none();
  config.starting_balances = {{"CN", 0}, {"LV", 1}, {"GM", 0}};  // GM: a currency the policy omits
  return config;
}

// Builds the body for both add and subtract, since the path alone decides the direction: add("GM",
// 5) sent to the subtract path asks to take 5 away.
std::string add(const std::string& code, int64_t amount) {
  return json{{"code", code}, {"amount", amount}}.dump();
}

// The record travels as JSON text inside a JSON string, so it is serialised twice: once by to_json
// and once by dump.
std::string details(bool special_pass, int last_reward = 0) {
  backend::PlayerDetails record;
  record.lastReward = last_reward;
  record.specialPass = special_pass;
  return json{{"data", {{backend::player_details_key, backend::to_json(record)}}}}.dump();
}

TEST(Economy, ThePolicyRefusesForgedChangesAndTheBalanceStays) {
  TempDir dir;
  // Time stands still unless the test moves it, so all the grants below fall at the same instant
  // and the waits can be compared exactly.
  FakeClock clock;
  *clock.now = 1'700'000'040'000;  // on a minute, so the hour's wait is a round figure
  const std::string db = "sqlite:" + dir.path() + "/db.sqlite";
  TestServer server(db, without_rate_limits(), clock.clock());
  const std::string t = server.login("forger");
  // The game's own calls pass: its largest grant, a level, its record.
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(server.request("POST", "/v1/currency/add", t, add("CN", 10000)).status, 200);
  ASSERT_EQ(server.request("POST", "/v1/currency/add", t, add("LV", 1)).status, 200);
  ASSERT_EQ(server.request("POST", "/v1/user-data", t, details(false)).status, 200);
  // Ten grants of 10000 make 100000 and use up the hour's allowance exactly, which is why one more
  // coin is refused below. LV went from its starting 1 to 2.
  const json balances = {{"CN", 100000}, {"GM", 0}, {"LV", 2}};
  const json record = server.request("GET", "/v1/user-data", t).body["data"];

  struct Case {
    const char* what;
    const char* path;
    std::string body;
    int status;
    const char* code;
  };
  // The cases also pin which rule answers first. An oversized CN add gets amount_over_limit
  // although the hour is already full, and taking GM from a balance of 0 gets change_not_allowed,
  // not a lack of funds. The level down could be afforded from a balance of 2, so only the policy
  // refuses it.
  const Case cases[] = {
      {"one add above the largest", "/v1/currency/add", add("CN", 10001), 403, "amount_over_limit"},
      {"a million at once", "/v1/currency/add", add("CN", 1000000), 403, "amount_over_limit"},
      {"more within the hour", "/v1/currency/add", add("CN", 1), 429, "gain_limit_reached"},
      {"a currency clients may not add", "/v1/currency/add", add("GM", 5), 403,
       "change_not_allowed"},
      {"a currency clients may not subtract", "/v1/currency/subtract", add("GM", 5), 403,
       "change_not_allowed"},
      {"a level down", "/v1/currency/subtract", add("LV", 1), 403, "change_not_allowed"},
      {"two levels at once", "/v1/currency/add", add("LV", 2), 403, "amount_over_limit"},
      {"a hundred levels", "/v1/currency/add", add("LV", 100), 403, "amount_over_limit"},
      {"the special pass", "/v1/user-data", details(true), 403, "operator_owned"},
      {"the special pass in raw text", "/v1/user-data",
       R"({"data":{"playerDetails":"{\"specialPass\":true}"}})", 403, "operator_owned"},
  };
  // Balances and record are read again after each case, so a refusal that still changed something
  // is reported under the case that caused it.
  for (const Case& c : cases) {
    Reply reply = server.request("POST", c.path, t, c.body);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.body["error"]["code"], c.code) << c.what;
    EXPECT_EQ(server.request("GET", "/v1/inventory", t).body["currencies"], balances) << c.what;
    EXPECT_EQ(server.request("GET", "/v1/user-data", t).body["data"], record) << c.what;
  }
  // The hour's refusal says when the gains leave it: an hour and a minute at most.
  auto refused = server.raw("POST", "/v1/currency/add", t, add("CN", 1), "application/json");
  ASSERT_TRUE(refused);
  // 3660 is 3600 seconds for the hour plus 60 for one minute. Moving the clock by exactly that
  // much must then let the same single coin through.
  EXPECT_EQ(refused->get_header_value("Retry-After"), "3660");
  *clock.now += backend::hour_ms + 60'000;
  EXPECT_EQ(server.request("POST", "/v1/currency/add", t, add("CN", 1)).status, 200);

  // The operator grants the pass; the game writes it back as it read it, never otherwise.
  ASSERT_TRUE(server.service().set_member("forger", "playerDetails", "specialPass", "true").ok());
  EXPECT_EQ(server.request("POST", "/v1/user-data", t, details(true, 3)).status, 200);
  // Three ways to lose the pass: setting it to false, leaving the member out, and removing the
  // whole record. All must be refused, so an absent member cannot slip through as unchanged.
  for (const std::string& revoke :
       {details(false), std::string(R"({"data":{"playerDetails":"{}"}})"),
        std::string(R"({"remove":["playerDetails"]})")}) {
    Reply reply = server.request("POST", "/v1/user-data", t, revoke);
    EXPECT_EQ(reply.status, 403) << revoke;
    EXPECT_EQ(reply.body["error"]["code"], "operator_owned") << revoke;
  }
  // The reward value 3 shows that the permitted write was stored, and the pass still being true
  // shows that none of the three revocations was.
  auto stored = backend::parse_player_details(
      server.request("GET", "/v1/user-data", t).body["data"]["playerDetails"].get<std::string>());
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(stored.value().specialPass);
  EXPECT_EQ(stored.value().lastReward, 3);
  expect_ledger_check_passes(db, "--policy");

  // An operator's stricter policy binds at once; a misspelt one is refused.
  ASSERT_TRUE(server.service()
                  .set_title_data("EconomyPolicy",
                                  R"({"currencies":{"CN":{"clientAdd":true,"maxAdd":5,)"
                                  R"("maxGainPerHour":50,"maxGainPerDay":50}}})")
                  .ok());
  // The new policy lists CN alone and grants it adding only. So 6 exceeds its maximum of 5, LV is
  // refused because it is not listed, and subtracting CN is refused because nothing permits it.
  EXPECT_EQ(server.request("POST", "/v1/currency/add", t, add("CN", 6)).body["error"]["code"],
            "amount_over_limit");
  EXPECT_EQ(server.request("POST", "/v1/currency/add", t, add("LV", 1)).body["error"]["code"],
            "change_not_allowed");
  EXPECT_EQ(server.request("POST", "/v1/currency/subtract", t, add("CN", 1)).body["error"]["code"],
            "change_not_allowed");
  // Only the spelling of maxGainPerHr differs from the accepted policy above. Refusing the whole
  // text keeps a typing slip from silently leaving a limit unset.
  EXPECT_EQ(server.service()
                .set_title_data("EconomyPolicy",
                                R"({"currencies":{"CN":{"clientAdd":true,"maxAdd":5,)"
                                R"("maxGainPerHr":50,"maxGainPerDay":50}}})")
                .error()
                .code,
            "invalid_request");
}

TEST(Economy, TheLedgerCheckFindsABalanceChangedBehindItsBack) {
  TempDir dir;
  const std::string path = dir.path() + "/db.sqlite";
  {
    // The server lives only in this scope, so it is gone before the test opens the database file
    // directly.
    TestServer server("sqlite:" + path);
    const std::string t = server.login("tampered");
    server.request("POST", "/v1/currency/add", t, add("CN", 300));
    server.login("honest");
  }
  expect_ledger_check_passes("sqlite:" + path);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Changes the balance without adding a ledger entry: the entries still sum to 300 while the
  // balance says 5000, which is the disagreement the check has to report.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE balances SET balance = 5000 WHERE code = 'CN' AND player_id = "
                             "(SELECT id FROM players WHERE custom_id = 'tampered')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  std::string said;
  EXPECT_EQ(run_backend_program("--db 'sqlite:" + path + "' check", &said), 1);
  EXPECT_NE(said.find("ledger check: player tampered CN: balance 5000, ledger sum 300"),
            std::string::npos)
      << said;
  // Two players with CN and LV each give the four balances; the honest player's pair and the other
  // player's LV still agree with the ledger.
  EXPECT_NE(said.find("FAILED: 1 of 4 balances"), std::string::npos) << said;
}

// Opening a path with SQLite normally creates a missing file. A check that did so would find an
// empty ledger with nothing wrong in it, so the missing file must be an error and must stay
// missing.
TEST(Economy, TheLedgerCheckOfAMistypedPathFailsAndMakesNoDatabase) {
  TempDir dir;
  const std::string path = dir.path() + "/typo.sqlite";
  std::string said;
  EXPECT_EQ(run_backend_program("--db 'sqlite:" + path + "' check", &said), 1);
  EXPECT_NE(said.find("no database at"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Economy, TheShippedPolicyIsTheDataFileAndTheGameFitsInIt) {
  auto shipped = backend::parse_economy_policy(backend::shipped_economy_policy());
  ASSERT_TRUE(shipped.ok()) << shipped.error().message;
  const backend::CurrencyPolicy& coins = shipped.value().currencies.at("CN");
  // The game's largest grants: quest 2, a daily reward or wheel piece, a level collect.
  for (int grant : {5000, 1000, 219})
    EXPECT_TRUE(backend::judge_client_change(shipped.value(), "CN", grant, true).ok()) << grant;
  // An hour of brisk play (60 levels, every quest, a spin and a daily reward), twice over.
  const int64_t brisk_hour = 60 * 219 + 500 + 2000 + 5000 + 1000 + 1000;
  EXPECT_TRUE(backend::judge_gain(coins, "CN", 2 * brisk_hour, 0, 0).ok());
  // The whole level catalogue within a day, one level per call.
  EXPECT_TRUE(backend::judge_gain(shipped.value().currencies.at("LV"), "LV", 1, 999, 999).ok());
  EXPECT_EQ(shipped.value().operator_owned.at("playerDetails").at("specialPass"), "false");
}

// Forwards HTTP to the server, and for every third add forwards the request
// but drops the reply, as a phone network losing the answer does.
class ReplyDroppingProxy {
 public:
  // The port is left at zero for the system to choose, and getsockname reads the choice back. The
  // thread starts last, once the socket is listening and the port is stored, so url() is usable as
  // soon as construction ends.
  explicit ReplyDroppingProxy(int upstream_port) : upstream_(upstream_port) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listener down wakes the blocked accept on Linux, which ends serve. That thread is
  // joined before the list is walked because it is the one appending to it. A relay waiting for a
  // request ends when its client disconnects, so HTTP clients should be destroyed before the
  // proxy.
  ~ReplyDroppingProxy() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
    for (auto& client : clients_) client.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int dropped() const { return dropped_; }

 private:
  // Each connection gets its own thread, so one that sits idle between requests does not hold up
  // the next.
  void serve() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      clients_.emplace_back([this, client] { relay(client); });
    }
  }

  // One whole HTTP message (headers and a Content-Length body) from `fd`.
  static bool read_message(int fd, std::string& buffer, std::string& message) {
    // Bytes beyond the first message stay in the buffer for the next call. With the blank line at
    // 96 and a body of 20, the message is 96 + 4 + 20 = 120 bytes; if 130 have arrived, 10 remain.
    // The buffer must therefore belong to one connection and direction.
    for (;;) {
      const auto end = buffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t length = 0;
        const auto at = buffer.find("Content-Length: ");
        // The header counts only if it stands before the blank line, so the same words in a body
        // are ignored. Without it the length stays 0 and the message ends with its headers, as for
        // a GET. The 16 skips the header name, colon and space.
        if (at != std::string::npos && at < end) length = std::stoul(buffer.substr(at + 16));
        if (buffer.size() >= end + 4 + length) {
          message = buffer.substr(0, end + 4 + length);
          buffer.erase(0, message.size());
          return true;
        }
      }
      char chunk[8192];
      const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
      // Zero means the peer closed and a negative value means an error. Both end the connection,
      // and a half-received message is discarded.
      if (got <= 0) return false;
      buffer.append(chunk, size_t(got));
    }
  }

  // Pairs one client connection with one upstream connection and handles a single request and
  // reply at a time, so the next reply read always belongs to the request just sent.
  void relay(int client) {
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(upstream_));
    if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      std::string from_client, from_server, request, reply;
      while (!stopping_ && read_message(client, from_client, request)) {
        // MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test process.
        send(server, request.data(), request.size(), MSG_NOSIGNAL);
        // The full reply is read before deciding whether to drop it. This guarantees that the
        // server has finished with the request, so a lost reply is never a lost grant.
        if (!read_message(server, from_server, reply)) break;
        // The prefix is tested first, so logins and inventory reads do not advance the counter.
        // Adds number 3, 6, 9 and so on lose their replies.
        if (request.rfind("POST /v1/currency/add ", 0) == 0 && ++adds_ % 3 == 0) {
          ++dropped_;  // applied upstream; the client never hears of it
          // Leaving the loop closes both sockets, so the client sees its connection end without an
          // answer and not a long wait.
          break;
        }
        send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
    close(server);
    close(client);
  }

  int upstream_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  // Shared by all connections, because a drop ends its connection and the retry comes in on a new
  // one; a count per connection would start again at zero. Atomic since relay threads change it.
  std::atomic<int> adds_{0};
  std::atomic<int> dropped_{0};
  std::thread thread_;
  std::vector<std::thread> clients_;
};

TEST(Economy, GrantsRetriedWithTheirKeyArriveOnceThoughEveryThirdReplyIsLost) {
  TempDir dir;
  const std::string db = "sqlite:" + dir.path() + "/db.sqlite";
  TestServer server(db);
  ReplyDroppingProxy proxy(server.port());
  auto api = backend::make_http_player_api(proxy.url(), std::chrono::seconds(5));
  auto login = api->login("commuter", true);
  ASSERT_TRUE(login.ok()) << login.error().message;
  const std::string ticket = login.value().ticket;

  int64_t earned = 0;
  int sends = 0, replays = 0;
  std::vector<std::string> keys;
  for (int grant = 0; grant < 30; ++grant) {
    // The key is made once per grant, outside the retry loop. Made inside it, each resend would
    // count as a new grant and be paid again.
    const backend::CurrencyRequest request{"CN", 170 + grant, backend::new_idempotency_key(),
                                           "level_complete"};
    keys.push_back(request.idempotency_key);
    earned += request.amount;
    for (;;) {  // what the game's retry queue does, without the waiting
      ++sends;
      auto receipt = api->add_currency(ticket, request);
      if (receipt) {
        replays += receipt.value().replayed;
        EXPECT_EQ(receipt.value().request_id, request.idempotency_key);
        break;
      }
      // Only retryable errors go round again. Anything else stops the test here, where it would
      // otherwise loop without end.
      ASSERT_TRUE(backend::is_retryable(receipt.error().code)) << receipt.error().message;
    }
  }
  // Thirty delivered receipts take 44 sends, of which 44 / 3 = 14 lose their reply. A send after a
  // dropped one is never itself a third, so each drop leads to exactly one replay.
  EXPECT_EQ(proxy.dropped(), sends / 3);
  EXPECT_EQ(replays, proxy.dropped());
  EXPECT_GE(proxy.dropped(), 10);
  EXPECT_EQ(api->inventory(ticket).value().at("CN"), earned);
  auto history = server.service().history("commuter", 1000);
  ASSERT_TRUE(history.ok());
  std::vector<std::string> recorded;
  for (const backend::LedgerEntry& entry : history.value())
    if (entry.code == "CN") recorded.push_back(entry.request_id);
  EXPECT_EQ(recorded, keys);  // each grant once, in order
  // A key sent again with another amount is a mistake, not a replay.
  auto direct = backend::make_http_player_api(server.base_url(), std::chrono::seconds(5));
  // Goes straight to the server so that the proxy cannot swallow this answer. The first key was
  // used for 170 coins, so sending it with 1 does not match what was recorded.
  auto reused = direct->add_currency(ticket, backend::CurrencyRequest{"CN", 1, keys[0], ""});
  EXPECT_EQ(reused.error().code, "idempotency_key_reused");
  EXPECT_EQ(direct->inventory(ticket).value().at("CN"), earned);
  expect_ledger_check_passes(db);
}

TEST(Economy, FloodsOfLoginsAccountsAndCurrencyCallsGet429WithRetryAfter) {
  TempDir dir;
  FakeClock clock;
  ServiceConfig config;
  config.rates = backend::RateLimits::none();
  // Each pair is a refill per second and the number allowed at once. The expected waits follow
  // from the refill: 1 / 0.1 = 10 seconds, 1 / 0.5 = 2 and 1 / 1 = 1. The clock stands still, so
  // nothing refills until the test advances it.
  config.rates.creations_per_address = {0.1, 2};
  config.rates.logins_per_address = {1, 6};
  config.rates.logins_per_player = {0.5, 2};
  config.rates.currency_per_player = {1, 3};
  TestServer server("sqlite:" + dir.path() + "/db.sqlite", config, clock.clock());
  auto login = [&](const std::string& id) {
    return server.raw("POST", "/v1/login", "", json{{"customId", id}, {"create", true}}.dump(),
                      "application/json");
  };
  auto expect_limited = [&](const httplib::Result& reply, const char* retry_after) {
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 429);
    EXPECT_EQ(json::parse(reply->body)["error"]["code"], "rate_limited");
    EXPECT_EQ(reply->get_header_value("Retry-After"), retry_after);
  };
  EXPECT_EQ(login("new-1")->status, 200);
  EXPECT_EQ(login("new-2")->status, 200);
  expect_limited(login("new-3"), "10");  // a new account every 10 s from one address
  EXPECT_FALSE(server.service().player("new-3").ok());
  EXPECT_EQ(login("new-1")->status, 200);  // logging in to an existing one still works
  expect_limited(login("new-1"), "2");     // one player's logins: two at once, then one in 2 s
  const std::string t = json::parse(login("new-2")->body)["ticket"];
  // Refused logins count against the address too: new-1 three times, new-2 twice and new-3 once
  // make six. This player's own limit is also used up and would say 2, so the answer of 1 shows
  // that the address is judged first.
  expect_limited(login("new-2"), "1");  // and the address has used its six
  expect_limited(login("anyone"), "1");

  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(server.request("POST", "/v1/currency/add", t, add("CN", 10)).status, 200);
  expect_limited(server.raw("POST", "/v1/currency/add", t, add("CN", 10), "application/json"), "1");
  *clock.now += 10'000;
  EXPECT_EQ(server.request("POST", "/v1/currency/add", t, add("CN", 10)).status, 200);
  // Ten seconds at 0.1 per second give back exactly one account creation, enough for the login
  // refused earlier.
  EXPECT_EQ(login("new-3")->status, 200);
  // Four accepted adds of 10. The refused one in between left nothing behind.
  EXPECT_EQ(server.service().player("new-2").value().balances.at("CN"), 40);
}

TEST(Economy, TicketsAreCappedPerPlayerAndALogoutRevokesOne) {
  TempDir dir;
  ServiceConfig config;
  config.rates = backend::RateLimits::none();
  config.live_tickets_per_player = 3;
  TestServer server("sqlite:" + dir.path() + "/db.sqlite", config);
  std::vector<std::string> tickets;
  // All five logins are for the same player, so with a cap of three the tickets at index 0 and 1
  // are pushed out by the later ones.
  for (int i = 0; i < 5; ++i) tickets.push_back(server.login("device"));
  const int expected[] = {401, 401, 200, 200, 200};  // the oldest two gave way
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(server.request("GET", "/v1/inventory", tickets[i]).status, expected[i]) << i;
  EXPECT_EQ(server.request("POST", "/v1/logout", tickets[3], "{}").status, 200);
  EXPECT_EQ(server.request("GET", "/v1/inventory", tickets[3]).status, 401);
  // A revoked ticket no longer identifies anyone, so even a second logout with it is refused,
  // while the player's other ticket keeps working.
  EXPECT_EQ(server.request("POST", "/v1/logout", tickets[3], "{}").status, 401);
  EXPECT_EQ(server.request("GET", "/v1/inventory", tickets[4]).status, 200);
}

TEST(Economy, StateChangingCallsTakeJsonOnly) {
  TempDir dir;
  TestServer server("sqlite:" + dir.path() + "/db.sqlite");
  const std::string login = R"({"customId":"visitor","create":true})";
  // What any web page can make a visitor's browser send without asking first.
  for (const char* type : {"text/plain", "application/x-www-form-urlencoded", "multipart/form-data",
                           "", "application/jsonp"}) {
    // The body is valid every time, so the type alone causes the refusal. The last type merely
    // begins with application/json, which catches a check that compares only the start.
    auto reply = server.raw("POST", "/v1/login", "", login, type);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 415) << type;
    EXPECT_EQ(json::parse(reply->body)["error"]["code"], "unsupported_media_type") << type;
  }
  // The refusal must come before the login is acted on; a 415 sent after creating the account
  // would fail here.
  EXPECT_FALSE(server.service().player("visitor").ok());
  // Letter case and a charset parameter do not matter, so the type has to be compared without
  // either.
  auto accepted = server.raw("POST", "/v1/login", "", login, "Application/JSON; charset=utf-8");
  ASSERT_TRUE(accepted);
  ASSERT_EQ(accepted->status, 200);
  const std::string t = json::parse(accepted->body)["ticket"];
  EXPECT_EQ(server.raw("POST", "/v1/currency/add", t, add("CN", 5), "text/plain")->status, 415);
  EXPECT_EQ(server.raw("POST", "/v1/user-data", t, R"({"data":{"k":"v"}})", "text/plain")->status,
            415);
  // The refused add carried a valid ticket and an ordinary amount, and still no coin may have been
  // credited.
  EXPECT_EQ(server.service().player("visitor").value().balances.at("CN"), 0);
}

}  // namespace
