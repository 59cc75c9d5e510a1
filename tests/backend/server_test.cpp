// The server over real HTTP on loopback: tickets, isolation between players,
// concurrent currency changes, restarts, and bad input that changes nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backend/http_player_api.h"
#include "ledger_check.h"
#include "support.h"

namespace {

using namespace backend_test;
using nlohmann::json;

// Sends real requests to a TestServer and checks the status, the JSON reply and then the stored
// state, sometimes through server.service(), which goes around HTTP and tickets. A login creates
// the player and gives the ticket that later requests carry. Each SQLite test has its own
// temporary directory, declared before the server so that it is removed after the server stops.
// Two checks are functions taking a database URL, so SQLite and PostgreSQL run the same steps.
TEST(Server, EveryPlayerCallNeedsAValidTicket) {
  FakeClock clock;
  TempDir dir;
  TestServer server("sqlite:" + dir.path() + "/db.sqlite", {}, clock.clock());
  const std::string expired = server.login("device-b");
  *clock.now += server.service().config().ticket_lifetime_ms;  // device-b's ticket ends now
  // This login comes after the clock moved, so at one and the same instant device-b's ticket has
  // expired and this one is fresh. The clock stands exactly at the end of the lifetime, which must
  // already count as expired.
  const std::string valid = server.login("device-a");
  struct Route {
    const char* method;
    const char* path;
    const char* body;
  };
  // The add stands before the subtract on purpose: with the valid ticket each row really runs, and
  // the subtract needs the coin that the add brought.
  const Route routes[] = {
      {"GET", "/v1/inventory", ""},
      {"POST", "/v1/currency/add", R"({"code":"CN","amount":1})"},
      {"POST", "/v1/currency/subtract", R"({"code":"CN","amount":1})"},
      {"GET", "/v1/user-data", ""},
      {"POST", "/v1/user-data", R"({"data":{"k":"v"}})"},
      {"GET", "/v1/title-data", ""},
      {"GET", "/v1/time", ""},
      {"POST", "/v1/events", R"({"service":"s","event":"e"})"},
  };
  // Has the shape of a ticket but was never issued, so it must fail on the lookup and not on the
  // shape check.
  const std::string forged(64, 'a');
  for (const Route& route : routes) {
    // Five bad tickets: none, forged, misshapen, expired, and the valid one with its last
    // character altered. Choosing 1 when that character is 0 and 0 otherwise makes sure it really
    // differs.
    for (const std::string& ticket : {std::string(), forged, std::string("not a ticket"), expired,
                                      valid.substr(0, 63) + (valid.back() == '0' ? "1" : "0")}) {
      Reply reply = server.request(route.method, route.path, ticket, route.body);
      EXPECT_EQ(reply.status, 401) << route.path << " with '" << ticket << "'";
      EXPECT_EQ(reply.body["error"]["code"], "invalid_ticket") << route.path;
    }
    // The same route and body succeed with a good ticket, which shows that the refusals came from
    // the ticket and not from the request.
    EXPECT_EQ(server.request(route.method, route.path, valid, route.body).status, 200)
        << route.path;
  }
  // The refused calls changed nothing: only the one valid add and subtract ran.
  EXPECT_EQ(server.request("GET", "/v1/inventory", valid).body["currencies"]["CN"], 0);
  // Read through the service because device-b no longer has a ticket that works.
  EXPECT_EQ(server.service().player("device-b").value().balances.at("CN"), 0);
}

TEST(Server, PlayersSeeOnlyTheirOwnData) {
  TempDir dir;
  TestServer server("sqlite:" + dir.path() + "/db.sqlite");
  const std::string a = server.login("player-a");
  const std::string b = server.login("player-b");
  ASSERT_NE(a, b);
  server.request("POST", "/v1/currency/add", a, R"({"code":"CN","amount":70})");
  server.request("POST", "/v1/user-data", a, R"({"data":{"playerDetails":"secret-a"}})");
  server.request("POST", "/v1/currency/add", b, R"({"code":"CN","amount":3})");
  // Removes a key that player a has set and b has not. The request must leave a's entry alone,
  // which the last check confirms.
  server.request("POST", "/v1/user-data", b, R"({"remove":["playerDetails"]})");

  EXPECT_EQ(server.request("GET", "/v1/inventory", b).body["currencies"]["CN"], 3);
  EXPECT_EQ(server.request("GET", "/v1/user-data", b).body["data"], json::object());
  EXPECT_EQ(server.request("GET", "/v1/inventory", a).body["currencies"]["CN"], 70);
  EXPECT_EQ(
      server.request("GET", "/v1/user-data?keys=playerDetails", a).body["data"]["playerDetails"],
      "secret-a");
}

TEST(Server, NewPlayersStartWithConfiguredBalancesAndLoginDoesNotCreateUnasked) {
  TempDir dir;
  backend::ServiceConfig config;
  config.starting_balances = {{"CN", 25}, {"LV", 1}};
  TestServer server("sqlite:" + dir.path() + "/db.sqlite", config);
  // Leaving out "create" means false, so an unknown id gets 404 and, as the next lines check, no
  // account is made.
  Reply refused = server.request("POST", "/v1/login", "", R"({"customId":"nobody"})");
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(refused.body["error"]["code"], "account_not_found");
  EXPECT_FALSE(server.service().player("nobody").ok());

  Reply first = server.request("POST", "/v1/login", "", R"({"customId":"new","create":true})");
  // The id exists by now, so asking to create it again is an ordinary login with the same
  // playerId.
  Reply again = server.request("POST", "/v1/login", "", R"({"customId":"new","create":true})");
  EXPECT_TRUE(first.body["created"].get<bool>());
  EXPECT_FALSE(again.body["created"].get<bool>());
  EXPECT_EQ(first.body["profile"]["playerId"], again.body["profile"]["playerId"]);
  // The starting balances are granted once: a second grant would show 50 CN and 2 LV.
  EXPECT_EQ(server.request("GET", "/v1/inventory", again.body["ticket"]).body["currencies"],
            json({{"CN", 25}, {"LV", 1}}));
}

void thirty_two_clients_add_one_coin_five_hundred_times(const std::string& db_url) {
  backend::ServiceConfig config;
  // One player on 32 connections at 16,000 adds: the point is concurrency, not the defences.
  config.rates = backend::RateLimits::none();
  config.live_tickets_per_player = 32;
  TestServer server(db_url, config);
  server.login("shared-player");
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 32; ++c) {
    clients.emplace_back([&] {
      auto api = backend::make_http_player_api(server.base_url(), std::chrono::seconds(30));
      auto login = api->login("shared-player", false);
      if (!login) {
        ADD_FAILURE() << "login failed: " << login.error().code << ": " << login.error().message;
        failures += 500;
        return;
      }
      for (int i = 0; i < 500; ++i)
        if (!api->add_currency(login.value().ticket, "CN", 1)) ++failures;
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(server.service().player("shared-player").value().balances.at("CN"), 16000);
  expect_ledger_check_passes(db_url);
}

TEST(Server, ConcurrentAddsAreNeverLostOnSqlite) {
  TempDir dir;
  thirty_two_clients_add_one_coin_five_hundred_times("sqlite:" + dir.path() + "/db.sqlite");
}

TEST(Server, ConcurrentAddsAreNeverLostOnPostgres) {
  // Lives until the test ends, so the database outlasts the server that the shared function starts
  // and stops.
  PgCluster pg;
  if (!pg.available()) GTEST_SKIP() << pg.skip_reason();
  thirty_two_clients_add_one_coin_five_hundred_times(pg.url());
}

void data_survives_a_restart(const std::string& db_url) {
  std::string ticket;
  {
    TestServer server(db_url);
    ticket = server.login("keeper");
    server.request("POST", "/v1/currency/add", ticket, R"({"code":"CN","amount":42})");
    server.request("POST", "/v1/currency/add", ticket, R"({"code":"LV","amount":1})");
    server.request("POST", "/v1/user-data", ticket, R"({"data":{"playerDetails":"{}"}})");
    ASSERT_TRUE(server.service().set_title_data("Note", "kept").ok());
  }
  TestServer server(db_url);
  // The ticket was stored (as a hash), so it is still good after the restart.
  EXPECT_EQ(server.request("GET", "/v1/inventory", ticket).body["currencies"],
            json({{"CN", 42}, {"LV", 2}}));
  EXPECT_EQ(server.request("GET", "/v1/user-data", ticket).body["data"],
            json({{"playerDetails", "{}"}}));
  EXPECT_EQ(server.request("GET", "/v1/title-data?keys=Note", ticket).body["data"]["Note"], "kept");
  Reply again = server.request("POST", "/v1/login", "", R"({"customId":"keeper"})");
  EXPECT_EQ(again.status, 200);
  EXPECT_FALSE(again.body["created"].get<bool>());
}

TEST(Server, DataSurvivesARestartOnSqlite) {
  TempDir dir;
  data_survives_a_restart("sqlite:" + dir.path() + "/db.sqlite");
}

TEST(Server, DataSurvivesARestartOnPostgres) {
  PgCluster pg;
  if (!pg.available()) GTEST_SKIP() << pg.skip_reason();
  data_survives_a_restart(pg.url());
}

TEST(Server, BadInputGets4xxAndChangesNothing) {
  TempDir dir;
  TestServer server("sqlite:" + dir.path() + "/db.sqlite");
  const std::string t = server.login("target");
  // Gives the player a balance and an entry to compare with afterwards, so a refused request that
  // still wrote something would show.
  server.request("POST", "/v1/currency/add", t, R"({"code":"CN","amount":100})");
  server.request("POST", "/v1/user-data", t, R"({"data":{"kept":"yes"}})");
  // A second player sits just below the largest balance to provoke overflow.
  const std::string rich = server.login("rich");
  // Granted through the service because one HTTP add cannot bring that much: the table below has
  // 1000001 refused.
  ASSERT_TRUE(server.service().grant("rich", "CN", INT32_MAX - 5).ok());

  const std::string huge_value(20'000, 'x');
  const std::string huge_body = R"({"data":{"k":")" + std::string(70'000, 'x') + R"("}})";
  // Builds one update with the keys k0 to k39; the comma goes in front of each entry but the
  // first, which keeps the JSON valid.
  std::string many_entries = R"({"data":{)";
  for (int i = 0; i < 40; ++i)
    many_entries += (i ? "," : "") + ("\"k" + std::to_string(i) + "\":\"v\"");
  many_entries += "}}";
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    int status;
    const char* code;
  };
  // Amounts fail in two ways. 1.5, 1e30 and a number beyond 64 bits are not usable integers and
  // give invalid_request, while 0, -5, 1000001 and the largest int64 are integers out of range and
  // give invalid_amount. Requests that are well formed but clash with the stored state get 409,
  // such as taking 101 from a balance of 100, and oversized keys, values, ids or bodies get 413.
  const Case cases[] = {
      {"POST", "/v1/currency/add", "{not json", 400, "invalid_request"},
      {"POST", "/v1/currency/add", "[1,2]", 400, "invalid_request"},
      {"POST", "/v1/currency/add", R"({"code":"CN"})", 400, "invalid_request"},
      {"POST", "/v1/currency/add", R"({"code":"CN","amount":"5"})", 400, "invalid_request"},
      {"POST", "/v1/currency/add", R"({"code":"CN","amount":1.5})", 400, "invalid_request"},
      {"POST", "/v1/currency/add", R"({"code":"CN","amount":1e30})", 400, "invalid_request"},
      {"POST", "/v1/currency/add", R"({"code":"CN","amount":99999999999999999999})", 400,
       "invalid_request"},
      {"POST", "/v1/currency/add", R"({"code":5,"amount":5})", 400, "invalid_request"},
      {"POST", "/v1/currency/add", R"({"code":"XX","amount":5})", 400, "unknown_currency"},
      {"POST", "/v1/currency/add", R"({"code":"cn","amount":5})", 400, "unknown_currency"},
      {"POST", "/v1/currency/add", R"({"code":"CN","amount":0})", 400, "invalid_amount"},
      {"POST", "/v1/currency/add", R"({"code":"CN","amount":-5})", 400, "invalid_amount"},
      {"POST", "/v1/currency/subtract", R"({"code":"CN","amount":-5})", 400, "invalid_amount"},
      {"POST", "/v1/currency/add", R"({"code":"CN","amount":1000001})", 400, "invalid_amount"},
      {"POST", "/v1/currency/add", R"({"code":"CN","amount":9223372036854775807})", 400,
       "invalid_amount"},
      {"POST", "/v1/currency/subtract", R"({"code":"CN","amount":101})", 409, "insufficient_funds"},
      {"POST", "/v1/user-data", "{}", 400, "invalid_request"},
      {"POST", "/v1/user-data", R"({"data":["a"]})", 400, "invalid_request"},
      {"POST", "/v1/user-data", R"({"data":{"k":5}})", 400, "invalid_request"},
      {"POST", "/v1/user-data", R"({"data":{"has space":"v"}})", 400, "invalid_argument"},
      {"POST", "/v1/user-data", R"({"data":{")" + std::string(65, 'k') + R"(":"v"}})", 413,
       "too_large"},
      {"POST", "/v1/user-data", R"({"data":{"k":")" + huge_value + R"("}})", 413, "too_large"},
      {"POST", "/v1/user-data", many_entries, 413, "too_large"},
      {"POST", "/v1/user-data", huge_body, 413, "too_large"},
      {"GET", "/v1/user-data?keys=a,,b", "", 400, "invalid_request"},
      {"POST", "/v1/events", R"({"event":"e"})", 400, "invalid_request"},
      {"POST", "/v1/login", R"({"customId":42})", 400, "invalid_request"},
      {"POST", "/v1/login", R"({"customId":"x","create":"yes"})", 400, "invalid_request"},
      {"POST", "/v1/login", R"({"customId":""})", 400, "invalid_argument"},
      {"POST", "/v1/login", R"({"customId":")" + std::string(129, 'i') + R"("})", 413, "too_large"},
      {"GET", "/v1/no-such-route", "", 404, "not_found"},
  };
  for (const Case& c : cases) {
    // Each case carries the valid ticket, so no refusal here can come from a missing login.
    Reply reply = server.request(c.method, c.path, t, c.body);
    // The body is cut to 80 characters in the message, since some of them run to tens of
    // thousands.
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body.substr(0, 80);
    EXPECT_EQ(reply.body["error"]["code"], c.code) << c.path << " " << c.body.substr(0, 80);
  }
  // The balance is INT32_MAX - 5, so adding 6 would pass the maximum by one.
  Reply overflow = server.request("POST", "/v1/currency/add", rich, R"({"code":"CN","amount":6})");
  EXPECT_EQ(overflow.status, 409);
  EXPECT_EQ(overflow.body["error"]["code"], "balance_overflow");

  EXPECT_EQ(server.request("GET", "/v1/inventory", t).body["currencies"],
            json({{"CN", 100}, {"LV", 1}}));
  EXPECT_EQ(server.request("GET", "/v1/user-data", t).body["data"], json({{"kept", "yes"}}));
  // The refused add leaves the balance where it was; it is not raised to the maximum instead.
  EXPECT_EQ(server.service().player("rich").value().balances.at("CN"), INT32_MAX - 5);
  // Adding up to the largest balance exactly is still allowed.
  EXPECT_EQ(server.request("POST", "/v1/currency/add", rich, R"({"code":"CN","amount":5})")
                .body["balance"],
            INT32_MAX);
}

TEST(Server, UserDataKeepsAtMostTheConfiguredNumberOfEntries) {
  TempDir dir;
  backend::ServiceConfig config;
  // A small limit lets four keys reach it.
  config.limits.user_data_keys_per_player = 3;
  TestServer server("sqlite:" + dir.path() + "/db.sqlite", config);
  const std::string t = server.login("collector");
  EXPECT_EQ(
      server.request("POST", "/v1/user-data", t, R"({"data":{"a":"1","b":"2","c":"3"}})").status,
      200);
  // A fourth key is refused with 409, because the total per player is at fault. That differs from
  // the 413 for too many entries in a single update.
  Reply full = server.request("POST", "/v1/user-data", t, R"({"data":{"d":"4"}})");
  EXPECT_EQ(full.status, 409);
  EXPECT_EQ(full.body["error"]["code"], "limit_exceeded");
  // Replacing one entry by another in one update stays within the limit.
  EXPECT_EQ(
      server.request("POST", "/v1/user-data", t, R"({"data":{"d":"4"},"remove":["a"]})").status,
      200);
  // Three entries, plus d, minus a, is three again: the limit applies to the result of the whole
  // update, not to a moment in between. The refused update left no trace.
  EXPECT_EQ(server.request("GET", "/v1/user-data", t).body["data"],
            json({{"b", "2"}, {"c", "3"}, {"d", "4"}}));
}

TEST(Server, TimeAndEventsAndCountryFromATrustedProxy) {
  TempDir dir;
  FakeClock clock;
  *clock.now = 1709622249045;  // 2024-03-05T07:04:09.045Z
  auto country = backend::make_country_resolver({"X-Country-Code", {"127.0.0.1"}, ""});
  ASSERT_TRUE(country.ok());
  TestServer server("sqlite:" + dir.path() + "/db.sqlite", {}, clock.clock(),
                    std::move(country.value()));

  // The request goes through the HTTP library directly because it has to carry the country header.
  httplib::Client client(server.base_url());
  auto login = client.Post("/v1/login", {{"X-Country-Code", "de"}},
                           R"({"customId":"traveller","create":true})", "application/json");
  // The result is empty when no response came, so it must be checked before it is dereferenced.
  ASSERT_TRUE(login);
  json body = json::parse(login->body);
  // The header held small letters; the profile shows the code in capitals.
  EXPECT_EQ(body["profile"]["locations"][0]["countryCode"], "DE");
  const std::string t = body["ticket"];

  Reply time = server.request("GET", "/v1/time", t);
  // The clock is fixed, so the text can be compared exactly, and both fields must describe the
  // same instant.
  EXPECT_EQ(time.body["time"], "2024-03-05T07:04:09.045Z");
  EXPECT_EQ(time.body["unixMs"], 1709622249045);

  Reply sent = server.request(
      "POST", "/v1/events", t,
      R"({"service":"attribution","event":"level_10","time":"2024-03-05","payload":{"level":10}})");
  EXPECT_EQ(sent.status, 200);
  auto events = server.service().recent_events(5);
  ASSERT_TRUE(events.ok());
  // Up to five events were asked for and one is found, so the login and the time request left none
  // in this list.
  ASSERT_EQ(events.value().size(), 1u);
  EXPECT_EQ(events.value()[0].input.event, "level_10");
  // The payload was sent as a JSON object and is kept as its compact text.
  EXPECT_EQ(events.value()[0].input.payload, R"({"level":10})");
}

}  // namespace
