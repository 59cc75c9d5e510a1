// decant-backend: serves the service core over HTTP+JSON, and runs the
// operator's commands (title data, players, events) against the same database.
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "backend/http_server.h"
#include "backend/service.h"
#include "backend/time_format.h"

namespace {

using namespace backend;
using nlohmann::json;

// Printed only by --help. Nothing ties this text to the code, so a changed default, range or rate
// name has to be edited here as well: 32 database connections is also set in Options, port 9464
// and the sqlite path in parse_options, and the rate names in parse_rate's table. The other
// defaults come from ServerOptions and ServiceConfig.
const char* const usage =
    R"(usage: decant-backend [OPTIONS]                      serve players over HTTP
       decant-backend [OPTIONS] title-data set KEY FILE|-   store a title-data entry
       decant-backend [OPTIONS] title-data get [KEY]        print one entry, or all as JSON
       decant-backend [OPTIONS] title-data seed DIR         store DIR's KEY.json files, only
                                                            on a database never seeded before
       decant-backend [OPTIONS] player show CUSTOM_ID       print a player's account
       decant-backend [OPTIONS] player history CUSTOM_ID [COUNT]
                                                      print the player's latest ledger entries
       decant-backend [OPTIONS] player grant CUSTOM_ID CODE AMOUNT [REASON]
       decant-backend [OPTIONS] player set CUSTOM_ID KEY.MEMBER JSON
                                                      set a member of a JSON user-data record,
                                                      e.g. playerDetails.specialPass true
       decant-backend [OPTIONS] player links CUSTOM_ID  print the devices of the device's
                                                      account, and every link and unlink
       decant-backend [OPTIONS] player unlink CUSTOM_ID take the device out of its account
                                                      (never the account's last device)
       decant-backend [OPTIONS] events show [COUNT]         print the latest attribution events
       decant-backend [OPTIONS] check [--policy]            prove every balance equals the sum
                                                      of its ledger; --policy also replays
                                                      every client change against the policy
       decant-backend [--metrics-listen HOST:PORT] status
                                                      print the counters of the server whose
                                                      metrics listener is at HOST:PORT

The economy policy (what clients may do to each currency, and the user-data
members only operators set) is the title-data entry EconomyPolicy:
  decant-backend title-data set EconomyPolicy data/title/EconomyPolicy.json
Without one, the policy shipped with this program applies.

options:
  --db URL               sqlite:PATH, postgresql://USER@HOST:PORT/DB or 'host=H dbname=D ...'
                         (default: $DECANT_BACKEND_DB, else sqlite:decant-backend.sqlite);
                         prefer the variable or a .pgpass file for passwords
  --listen HOST:PORT     where to serve (default 127.0.0.1:8080; port 0 picks one)
  --threads N            request workers: requests that run at once (default 32)
  --db-connections N     PostgreSQL connections this server keeps open (default 32)
  --metrics-listen HOST:PORT|off
                         where GET /metrics answers in Prometheus text (default
                         127.0.0.1:9464: loopback only, since the counters describe the
                         players; when the default is taken the server runs without it)
  --log-format text|json json: one JSON line per request on stderr (default text: errors only)
  --start CODE=N         a currency and its starting balance (repeatable; default CN=0 LV=1)
  --max-amount N         largest amount one add or subtract may move (default 1000000)
  --ticket-hours H       session ticket lifetime (default 24)
  --tickets-per-player N live tickets a player may hold; a new login revokes the oldest (default 10)
  --header-timeout S     seconds from a request's first byte to the end of its headers (default 5)
  --idle-timeout S       seconds a kept-alive connection may wait for its next request (default 60)
  --max-connections N    open connections in all (default 20000)
  --max-connections-per-address N
                         open connections from one address (default 256; trusted proxies: no cap)
  --rate KIND=PER_S/BURST
                         a rate limit (a burst of 0 turns it off); KIND and its default:
                           login-address 20/200, login-player 1/30, create-address 1/30,
                           currency-address 100/500, currency-player 10/60,
                           event-player 2/60, event-address 50/1000,
                           event-bytes-player 4096/262144, event-bytes-address 262144/4194304,
                           user-data-player 2/60, user-data-address 50/1000,
                           user-data-bytes-player 8192/262144,
                           user-data-bytes-address 524288/8388608,
                           auth-failure-address 2/100 (requests with a bad ticket),
                           code-address 0.0167/10, code-player 0.0167/10 (link and
                           recovery codes tried), link-player 1/20, link-address 20/400
                           (codes made, previewed, redeemed; unlinks); shop purchases count
                           as currency calls, progress saves as user-data writes
  --country-header NAME  header carrying the country code, honoured from trusted proxies only
  --trusted-proxy ADDR   a proxy address whose headers are believed (repeatable): its
                         X-Forwarded-For is the client's address for limits and the ledger
  --geoip FILE           country database in the legacy GeoIP format
                         (Debian: /usr/share/GeoIP/GeoIP.dat)
  --web DIR              also serve the web game built in DIR (scripts/web.sh builds
                         it) on the same address as the API
  --help                 show this text
)";

// Everything the command line decides, filled once by parse_options and passed on as const. server
// goes to HttpServer, config to Service, country to the country resolver; the loose fields are
// used by this program itself.
struct Options {
  std::string db;
  int db_connections = 32;
  // True once --metrics-listen appears, even as "off". serve drops a metrics listener it cannot
  // bind only while this is false, so an address the operator chose either works or stops the
  // start.
  bool metrics_given = false;
  ServerOptions server;
  bool check_policy = false;
  ServiceConfig config;
  // Set by the first --start, which also empties the default balances; later ones add to the new
  // list.
  bool starts_given = false;
  CountrySettings country;
  // The words that are not options, in order: "player show X" gives three. An empty list means
  // serve.
  std::vector<std::string> command;
};

// Ends with status 2 for a malformed command line, whereas fail ends with 1 for a request that was
// understood but did not work, so scripts can tell them apart. Being noreturn, it lets callers use
// a value straight after a failed check would have ended the program.
[[noreturn]] void fail_usage(const std::string& message) {
  std::cerr << "decant-backend: " << message << "\n(see decant-backend --help)\n";
  std::exit(2);
}

// std::exit does not unwind the stack, so locals of the callers, such as an open service, are not
// destroyed. serve therefore calls this only before its watcher thread exists.
[[noreturn]] void fail(const Error& error) {
  std::cerr << "decant-backend: " << error.code << ": " << error.message << "\n";
  std::exit(1);
}

// Takes the whole text or nothing: "12a" stops from_chars before the end, "" and " 12" give an
// error code, and a number too large for 64 bits gives out of range. Callers cast the result to
// int, int32_t or size_t without another check, so the bounds they pass must fit the narrower
// type.
int64_t parse_number(const std::string& text, const std::string& what, int64_t low, int64_t high) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    fail_usage(what + " must be a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not '" + text + "'");
  return value;
}

// Reads a rate or a burst, where fractions matter: 0.0167 per second is about one a minute.
double parse_decimal(const std::string& text, const std::string& what) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The empty text needs its own test, because strtod then stops at the start, which is also the
  // end, and would pass as 0. Writing !(value >= 0) instead of value < 0 also turns away NaN, for
  // which every comparison is false, and the upper bound turns away infinity.
  if (text.empty() || end != text.c_str() + text.size() || !(value >= 0) || value > 1e9)
    fail_usage(what + " must be a number of at least 0, not '" + text + "'");
  return value;
}

// KIND=PER_S/BURST
void parse_rate(const std::string& text, RateLimits& rates) {
  // For "login-address=20/200" eq is 13 and slash is 16, so the kind is the first 13 characters,
  // the rate is the 2 characters from 14, and the burst is all from 17. A slash before the equals
  // sign is refused, since the length slash - eq - 1 would otherwise wrap around.
  const auto eq = text.find('='), slash = text.find('/');
  if (eq == std::string::npos || slash == std::string::npos || slash < eq)
    fail_usage("--rate needs KIND=PER_SECOND/BURST, not '" + text + "'");
  const std::string kind = text.substr(0, eq);
  // Each name points at the field of the caller's RateLimits that it sets, so the loop below
  // writes straight into the configuration. A new limit needs a row here and a mention in the
  // usage text. The checks on byte limits go by the word "bytes" in the name, so a new limit on
  // bytes must carry it.
  const std::pair<const char*, Rate*> kinds[] = {
      {"login-address", &rates.logins_per_address},
      {"login-player", &rates.logins_per_player},
      {"create-address", &rates.creations_per_address},
      {"currency-address", &rates.currency_per_address},
      {"currency-player", &rates.currency_per_player},
      {"code-address", &rates.code_attempts_per_address},
      {"code-player", &rates.code_attempts_per_player},
      {"event-player", &rates.events_per_player},
      {"event-address", &rates.events_per_address},
      {"event-bytes-player", &rates.event_bytes_per_player},
      {"event-bytes-address", &rates.event_bytes_per_address},
      {"user-data-player", &rates.user_data_per_player},
      {"user-data-address", &rates.user_data_per_address},
      {"user-data-bytes-player", &rates.user_data_bytes_per_player},
      {"user-data-bytes-address", &rates.user_data_bytes_per_address},
      {"auth-failure-address", &rates.auth_failures_per_address},
      {"link-player", &rates.link_calls_per_player},
      {"link-address", &rates.link_calls_per_address},
  };
  for (auto [name, rate] : kinds) {
    if (kind != name) continue;
    // Only the named limit changes; the others keep their defaults, and when a kind is given twice
    // the last one counts.
    rate->per_second = parse_decimal(text.substr(eq + 1, slash - eq - 1), "the rate of " + kind);
    rate->burst = parse_decimal(text.substr(slash + 1), "the burst of " + kind);
    // A body of bytes larger than the burst could never pass.
    if (kind.find("bytes") != std::string::npos && rate->burst > 0 && rate->burst < 65536)
      fail_usage("the burst of " + kind + " must be 0 or at least 65536 (the largest body)");
    return;
  }
  // Reached only when no row matched, as a match returns from inside the loop.
  fail_usage("unknown rate limit '" + kind + "'");
}

// Splits HOST:PORT into the caller's two fields, for both the player and the metrics listener.
// Port 0 is let through.
void parse_address(const std::string& text, const std::string& option, std::string& host,
                   int& port) {
  // The last colon is the one before the port, because an IPv6 host has colons of its own:
  // "[::1]:8080" splits into "[::1]" and "8080".
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) fail_usage(option + " needs HOST:PORT");
  host = text.substr(0, colon);
  // The brackets only set an IPv6 host apart from its port, so they are dropped: "[::1]" becomes
  // "::1". The size test keeps a lone "[" from counting as both ends.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // Tested after the brackets are gone, so that "[]:80" is refused as well as ":80".
  if (host.empty()) fail_usage(option + " needs a host");
  port = int(parse_number(text.substr(colon + 1), "the port", 0, 65535));
}

// Goes through the arguments once, in any order: options may stand before, between or after the
// command's words. Later options override earlier ones, except the repeatable ones, which add up.
// Bad input ends the program here, before a database is opened or a port is bound.
Options parse_options(int argc, char** argv) {
  Options o;
  // Set before the loop so that --metrics-listen can replace it; -1 stands for no metrics
  // listener.
  o.server.metrics_port = 9464;
  // The order gives --db precedence over the variable and the variable over the built-in path. A
  // variable that is set but empty counts as unset.
  if (const char* env = std::getenv("DECANT_BACKEND_DB")) o.db = env;
  if (o.db.empty()) o.db = "sqlite:decant-backend.sqlite";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // it again as an option or a command word. Call it once per option; a second call would
    // swallow another argument. The value may itself begin with a dash.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail_usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << usage;
      std::exit(0);
    } else if (arg == "--db") {
      o.db = value();
    } else if (arg == "--listen") {
      parse_address(value(), arg, o.server.host, o.server.port);
    } else if (arg == "--metrics-listen") {
      const std::string where = value();
      o.metrics_given = true;
      if (where == "off")
        o.server.metrics_port = -1;
      else
        parse_address(where, arg, o.server.metrics_host, o.server.metrics_port);
    } else if (arg == "--log-format") {
      const std::string format = value();
      if (format != "text" && format != "json") fail_usage("--log-format is text or json");
      o.server.json_log = format == "json";
    } else if (arg == "--db-connections") {
      o.db_connections = int(parse_number(value(), arg, 1, 1000));
    } else if (arg == "--threads") {
      o.server.threads = int(parse_number(value(), "--threads", 1, 4096));
    } else if (arg == "--tickets-per-player") {
      o.config.live_tickets_per_player = size_t(parse_number(value(), arg, 1, 10000));
    } else if (arg == "--header-timeout") {
      o.server.header_timeout = std::chrono::seconds(parse_number(value(), arg, 1, 3600));
    } else if (arg == "--idle-timeout") {
      o.server.idle_timeout = std::chrono::seconds(parse_number(value(), arg, 1, 86400));
    } else if (arg == "--max-connections") {
      o.server.max_connections = size_t(parse_number(value(), arg, 1, 10'000'000));
    } else if (arg == "--max-connections-per-address") {
      o.server.max_connections_per_address = size_t(parse_number(value(), arg, 1, 10'000'000));
    } else if (arg == "--rate") {
      parse_rate(value(), o.config.rates);
    } else if (arg == "--policy") {
      o.check_policy = true;
    } else if (arg == "--start") {
      const std::string start = value();
      const auto eq = start.find('=');
      if (eq == std::string::npos || eq == 0) fail_usage("--start needs CODE=N");
      // The first --start replaces the default balances instead of adding to them: with only
      // "--start CN=100" there is no starting LV. To keep both, give both, as in "--start CN=100
      // --start LV=1".
      if (!o.starts_given) o.config.starting_balances.clear();
      o.starts_given = true;
      o.config.starting_balances[start.substr(0, eq)] =
          int32_t(parse_number(start.substr(eq + 1), "a starting balance", 0, INT32_MAX));
    } else if (arg == "--max-amount") {
      o.config.max_amount_per_call = int32_t(parse_number(value(), "--max-amount", 1, INT32_MAX));
    } else if (arg == "--ticket-hours") {
      // Hours become milliseconds: 24 gives 86,400,000. The longest lifetime, 8,760 hours, gives
      // 31,536,000,000, which does not fit 32 bits; the product is 64-bit because parse_number
      // returns int64_t.
      o.config.ticket_lifetime_ms =
          parse_number(value(), "--ticket-hours", 1, 24 * 365) * 3600 * 1000;
    } else if (arg == "--country-header") {
      o.country.header = value();
    } else if (arg == "--trusted-proxy") {
      // The address goes into two lists, one for the country resolver and one for the HTTP server,
      // and they must stay equal, or a proxy would be believed for one header and not for the
      // other.
      o.country.trusted_proxies.push_back(value());
      o.server.trusted_proxies.push_back(o.country.trusted_proxies.back());
    } else if (arg == "--geoip") {
      o.country.database = value();
    } else if (arg == "--web") {
      o.server.web_dir = value();
      std::error_code error;
      // The overload with an error code returns false for a path that is missing or cannot be
      // examined, so both cases end in the message below and not in an exception.
      if (!std::filesystem::is_directory(o.server.web_dir, error))
        fail_usage("--web needs a directory of the built web game, not '" + o.server.web_dir + "'");
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is one character long and so passes as a command word, which title-data set
      // needs to read standard input.
      fail_usage("unknown option " + arg);
    } else {
      o.command.push_back(arg);
    }
  }
  return o;
}

// Opens the database and builds the service core that both serve and the commands use, so they
// share one set of rules. A failure at any step ends the program, so the result is never null.
std::unique_ptr<Service> open_service(const Options& o) {
  auto storage = open_storage(o.db, o.db_connections);
  if (!storage) fail(storage.error());
  std::unique_ptr<CountryResolver> country;
  // Without a header name or a database file there is nothing to tell a country from, and the
  // service gets a null resolver. --trusted-proxy alone does not make one, since it only says
  // whose headers count.
  if (!o.country.header.empty() || !o.country.database.empty()) {
    auto made = make_country_resolver(o.country);
    if (!made) fail(made.error());
    country = std::move(made.value());
  }
  return std::make_unique<Service>(std::move(storage.value()), o.config, std::move(country));
}

// Runs the server until SIGINT or SIGTERM arrives or run returns by itself. The order matters:
// block the signals, open the service, bind the ports, start the watcher, then run; at the end the
// watcher is joined before the server and the service it depends on are destroyed.
int serve(const Options& o) {
  // Signals are taken by one thread with sigwait, so the server stops cleanly
  // between requests instead of inside a handler.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A new thread inherits the signal mask of its creator, so this must come before anything that
  // may start threads. A thread with these signals unblocked could take one, and the default
  // action would end the process at once.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the client has closed then returns an error on that write instead of
  // killing the whole process.
  signal(SIGPIPE, SIG_IGN);

  auto service = open_service(o);
  auto server_ptr = std::make_unique<HttpServer>(*service, o.server);
  auto port = server_ptr->bind();
  // Any failed bind leads here, not just a taken metrics port. If the player port is the trouble,
  // the second bind fails too and its error is the one reported below; only a second bind that
  // succeeds shows that the metrics port was in the way.
  if (!port && !o.metrics_given && o.server.metrics_port >= 0) {
    // Another server on this machine holds the default metrics port.
    ServerOptions without = o.server;
    without.metrics_port = -1;
    server_ptr = std::make_unique<HttpServer>(*service, without);
    port = server_ptr->bind();
    if (port)
      server_ptr->log("no metrics: " + o.server.metrics_host + ":" +
                      std::to_string(o.server.metrics_port) +
                      " is taken (choose one with --metrics-listen)");
  }
  if (!port) fail(port.error());
  // Taken only after the possible retry, because the retry replaces the object server_ptr owns and
  // an earlier reference would dangle.
  HttpServer& server = *server_ptr;
  // The lambda holds references to signals and server, both locals of serve, so the thread has to
  // be joined before this function returns.
  std::thread watcher([&] {
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
  });
  // Uses the port that bind returned, not the one asked for, so that "--listen HOST:0" shows the
  // port that was picked. The database URL may carry a password, hence the redacted form.
  std::string serving = "serving on " + o.server.host + ":" + std::to_string(port.value()) +
                        " with " + redact_storage_url(o.db);
  if (server.metrics_port() >= 0)
    serving +=
        "; metrics on " + o.server.metrics_host + ":" + std::to_string(server.metrics_port());
  server.log(serving);
  server.run();
  // Wake the watcher if the server ended on its own.
  pthread_kill(watcher.native_handle(), SIGTERM);
  // sigwait in the watcher takes the SIGTERM sent above, so the join cannot wait forever when no
  // outside signal ever came.
  watcher.join();
  server.log("stopped");
  return 0;
}

// Returns a whole file, or all of standard input for "-". Files are opened in binary mode so the
// bytes come through unchanged. One that cannot be opened ends the program; an empty one gives an
// empty string, and judging that is left to the caller.
std::string read_input(const std::string& file) {
  std::ostringstream text;
  if (file == "-") {
    text << std::cin.rdbuf();
    return text.str();
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) fail(make_error(errc::invalid_argument, "cannot read " + file));
  text << in.rdbuf();
  return text.str();
}

// One entry of the "items" list in player show. As in the other JSON helpers, times are printed as
// UTC text and not as the stored milliseconds.
json item_json(const OwnedItem& item) {
  return {{"kind", item.kind},
          {"index", item.index},
          {"price", item.price},
          {"code", item.code},
          {"at", format_server_time(item.at_ms)},
          {"requestId", item.request_id}};
}

json links_json(const std::vector<AccountLink>& links) {
  // Starts as an array because a default json value is null, and an account without links should
  // print [] and not null.
  json out = json::array();
  for (const AccountLink& link : links)
    out.push_back({{"customId", link.custom_id}, {"linkedAt", format_server_time(link.linked_ms)}});
  return out;
}

// The locations keep the order of the profile, newest first, and print as [] when the country is
// unknown.
json profile_json(const Profile& profile) {
  json locations = json::array();
  for (const Location& l : profile.locations)
    locations.push_back(
        {{"countryCode", l.country_code}, {"seenAt", format_server_time(l.seen_ms)}});
  return {{"playerId", profile.player_id},
          {"createdAt", format_server_time(profile.created_ms)},
          {"locations", locations}};
}

// Exits 0 only when every balance equals the sum of its ledger (and, with
// `policy`, every client change kept to the economy policy).
int run_check(Service& service, bool policy) {
  auto report = service.check(policy);
  if (!report) fail(report.error());
  const LedgerAudit& audit = report.value().ledger;
  for (const LedgerMismatch& m : audit.mismatches)
    std::cerr << "ledger check: player " << m.custom_id << " " << m.code << ": balance "
              << (m.has_balance ? std::to_string(m.balance) : std::string("missing"))
              << ", ledger sum " << m.ledger_sum << "\n";
  for (const std::string& breach : report.value().policy_breaches)
    std::cerr << "policy check: " << breach << "\n";
  for (const std::string& item : audit.unpaid_items)
    std::cerr << "item check: " << item << ": owned without its payment in the ledger\n";
  for (const std::string& item : audit.lost_items)
    std::cerr << "item check: " << item << ": paid for but not owned\n";
  // Both directions count as faults: one item without a payment and two payments without an item
  // make 3.
  const size_t item_faults = audit.unpaid_items.size() + audit.lost_items.size();
  if (item_faults > 0)
    std::cerr << "item check: FAILED: " << item_faults << " items and payments do not pair up\n";
  if (!audit.mismatches.empty())
    std::cerr << "ledger check: FAILED: " << audit.mismatches.size() << " of " << audit.balances
              << " balances differ from the sum of their ledger\n";
  if (!report.value().policy_breaches.empty())
    std::cerr << "policy check: FAILED: " << report.value().policy_breaches.size()
              << " client changes break the economy policy\n";
  // The status is 1 here and also when the check could not run at all, so a script has to read the
  // messages to tell the two apart.
  if (!audit.mismatches.empty() || !report.value().policy_breaches.empty() || item_faults > 0)
    return 1;
  std::cout << "ledger check: ok: " << audit.balances << " balances of " << audit.players
            << " players equal the sums of their " << audit.entries << " ledger entries, and "
            << audit.items << " items their payments"
            << (policy ? "; every client change kept to the economy policy" : "") << "\n";
  return 0;
}

// Commands that only read must not make a database: a mistyped path would be
// reported as a healthy empty one.
void require_existing_sqlite(const Options& o) {
  const std::string prefix = "sqlite:";
  // rfind with position 0 matches only at the very start, so this is a prefix test. Other URLs,
  // such as PostgreSQL ones, return here unchecked.
  if (o.db.rfind(prefix, 0) != 0) return;
  const std::string path = o.db.substr(prefix.size());
  std::error_code error;
  // An in-memory database has no file to look for and is let through.
  if (path != ":memory:" && !std::filesystem::exists(path, error))
    fail(Error{"no_database",
               "no database at '" + path +
                   "': check, player, events and title-data get read an existing one"});
}

// The running server's counters, read from its metrics listener.
int run_status(const Options& o) {
  namespace net = boost::asio;
  namespace http = boost::beast::http;
  if (o.server.metrics_port < 0) fail_usage("status needs the server's --metrics-listen address");
  const std::string where = o.server.metrics_host + ":" + std::to_string(o.server.metrics_port);
  std::string text;
  try {
    net::io_context ioc;
    net::ip::tcp::resolver resolver(ioc);
    boost::beast::tcp_stream stream(ioc);
    stream.expires_after(std::chrono::seconds(5));
    stream.connect(resolver.resolve(o.server.metrics_host, std::to_string(o.server.metrics_port)));
    http::request<http::empty_body> request(http::verb::get, "/metrics", 11);
    request.set(http::field::host, o.server.metrics_host);
    // One request is all this connection carries, so the server is told to close it after the
    // answer.
    request.keep_alive(false);
    http::write(stream, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    // fail exits and does not throw, so this message is not caught and reworded by the handler
    // below, which is for failures to resolve, connect, write or read.
    if (response.result_int() != 200)
      fail(make_error(errc::unavailable,
                      where + " answered " + std::to_string(response.result_int())));
    text = response.body();
  } catch (const std::exception& e) {
    fail(make_error(errc::unavailable, "no server's metrics at " + where + ": " + e.what()));
  }
  // Every counter and gauge as it is; of the histograms only the count and sum.
  std::istringstream lines(text);
  std::string line;
  std::cout << "decant-backend at " << where << "\n";
  while (std::getline(lines, line)) {
    // Lines that begin with # are the HELP and TYPE notes of the Prometheus text format, not
    // values.
    if (line.empty() || line[0] == '#' || line.find("_bucket{") != std::string::npos) continue;
    std::cout << "  " << line << "\n";
  }
  return 0;
}

// Runs one operator command and returns the exit status. status and check are handled first, being
// single words; the rest are matched on their first two words. Each branch checks its argument
// count with want before it touches c[2] or beyond. The caller guarantees at least one word.
int run_command(const Options& o) {
  const auto& c = o.command;
  if (c[0] == "status") {
    if (c.size() != 1) fail_usage("status takes no arguments");
    return run_status(o);
  }
  // Has to run before open_service. player grant and player set are covered too, although they
  // write, since they need a player who already exists. title-data set and seed are left out, so
  // they can start a new database.
  if (c[0] == "check" || c[0] == "player" || c[0] == "events" ||
      (c[0] == "title-data" && c.size() > 1 && c[1] == "get"))
    require_existing_sqlite(o);
  // Bounds the count of all words, the two of the command included: "player show X" is 3. Its
  // message reads c[1], so it may be used only after the check for two words.
  auto want = [&](size_t low, size_t high) {
    if (c.size() < low || c.size() > high)
      fail_usage("wrong number of arguments for " + c[0] + " " + c[1]);
  };
  if (c[0] == "check") {
    if (c.size() != 1) fail_usage("check takes no arguments");
    // The temporary service lives until the end of this whole statement, so the reference stays
    // valid for all of run_check.
    return run_check(*open_service(o), o.check_policy);
  }
  if (c.size() < 2) fail_usage("unknown command '" + c[0] + "'");
  const std::string verb = c[0] + " " + c[1];
  auto service = open_service(o);
  if (verb == "title-data set") {
    want(4, 4);
    if (Status s = service->set_title_data(c[2], read_input(c[3])); !s) fail(s.error());
    std::cout << "stored title data " << c[2] << "\n";
  } else if (verb == "title-data get") {
    want(2, 3);
    // An empty list asks for every entry, and a single key narrows the answer to that one.
    std::vector<std::string> keys;
    if (c.size() == 3) keys.push_back(c[2]);
    auto data = service->title_data_all(keys);
    if (!data) fail(data.error());
    if (c.size() == 3) {
      // A key that is not stored is missing from the map and is not an error from the service, so
      // it has to be looked for before at(), which would throw.
      if (!data.value().contains(c[2])) fail(make_error(errc::not_found, "no title data " + c[2]));
      std::cout << data.value().at(c[2]) << "\n";
    } else {
      // The replace handler puts U+FFFD in place of bytes that are not valid UTF-8. By default
      // dump throws on them, and one bad string would keep the operator from seeing anything; the
      // other dumps below do the same.
      std::cout << json(data.value()).dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    }
  } else if (verb == "title-data seed") {
    // The shipped defaults, stored once: later edits by the operator are kept.
    want(3, 3);
    StringMap entries;
    std::error_code error;
    // The key is the file name without its extension: DIR/Tiers.json becomes "Tiers". Files with
    // other extensions are passed over. A directory that cannot be opened gives an empty loop and
    // sets error, which is why that is tested before the "holds no files" case.
    for (const auto& file : std::filesystem::directory_iterator(c[2], error))
      if (file.path().extension() == ".json")
        entries[file.path().stem().string()] = read_input(file.path().string());
    if (error)
      fail(make_error(errc::invalid_argument, "cannot read " + c[2] + ": " + error.message()));
    if (entries.empty())
      fail(make_error(errc::invalid_argument, c[2] + " holds no KEY.json files"));
    // All entries go in one call, and false means an earlier seeding was found. That is a success
    // with status 0, so a start script can run this every time.
    auto seeded = service->seed_title_data(entries);
    if (!seeded) fail(seeded.error());
    if (seeded.value())
      std::cout << "seeded " << entries.size() << " title-data entries from " << c[2] << "\n";
    else
      std::cout << "title data was seeded before; left as it is\n";
  } else if (verb == "player show") {
    want(3, 3);
    auto player = service->player(c[2]);
    if (!player) fail(player.error());
    const PlayerView& p = player.value();
    json items = json::array();
    for (const OwnedItem& item : p.items) items.push_back(item_json(item));
    json out = {{"customId", p.custom_id},      {"profile", profile_json(p.profile)},
                {"currencies", p.balances},     {"items", items},
                {"links", links_json(p.links)}, {"userData", p.user_data}};
    std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  } else if (verb == "player grant") {
    want(5, 6);
    // At least 1, so a grant cannot take anything away, and at most INT32_MAX, the largest balance
    // the backend can hold.
    const int64_t amount = parse_number(c[4], "AMOUNT", 1, INT32_MAX);
    // Without a REASON the argument is left out altogether, so that the service's own default
    // applies.
    auto balance = c.size() == 6 ? service->grant(c[2], c[3], amount, c[5])
                                 : service->grant(c[2], c[3], amount);
    if (!balance) fail(balance.error());
    std::cout << c[3] << " " << balance.value() << "\n";
  } else if (verb == "player history") {
    want(3, 4);
    const size_t count = c.size() == 4 ? size_t(parse_number(c[3], "COUNT", 1, 10'000'000)) : 100;
    auto entries = service->history(c[2], count);
    if (!entries) fail(entries.error());
    for (const LedgerEntry& e : entries.value()) {
      json line = {{"id", e.id},
                   {"at", format_server_time(e.at_ms)},
                   {"code", e.code},
                   {"amount", e.delta},
                   {"balance", e.balance},
                   {"reason", e.reason},
                   {"requestId", e.request_id},
                   {"source", e.source},
                   {"origin", e.origin}};
      // An indent of -1 keeps each entry on one line, so the output can be searched or cut line by
      // line, unlike the indented form of player show.
      std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    }
  } else if (verb == "player set") {
    want(5, 5);
    // Splits at the first dot: "playerDetails.specialPass" gives key "playerDetails" and member
    // "specialPass", and "a.b.c" gives "a" and "b.c". A dot at either end would leave an empty
    // name, so ".x" and "x." are refused.
    const auto dot = c[3].find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == c[3].size())
      fail_usage("player set needs KEY.MEMBER, such as playerDetails.specialPass");
    const std::string key = c[3].substr(0, dot), member = c[3].substr(dot + 1);
    // The value is passed on as the JSON text it was typed as, so a string needs its own quotes
    // inside the shell's.
    if (Status s = service->set_member(c[2], key, member, c[4]); !s) fail(s.error());
    std::cout << "set " << c[3] << " = " << c[4] << " for " << c[2] << "\n";
  } else if (verb == "player links") {
    want(3, 3);
    auto links = service->player_links(c[2]);
    if (!links) fail(links.error());
    auto events = service->player_account_events(c[2]);
    if (!events) fail(events.error());
    json history = json::array();
    for (const AccountEvent& e : events.value()) {
      json line = {{"at", format_server_time(e.at_ms)}, {"action", e.action}, {"origin", e.origin}};
      // The device and the detail are left out when empty, as the device is for an event about a
      // code, so a reader of this output must not count on either.
      if (!e.custom_id.empty()) line["customId"] = e.custom_id;
      if (!e.detail.empty()) line["detail"] = e.detail;
      history.push_back(line);
    }
    json out = {{"links", links_json(links.value())}, {"history", history}};
    std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  } else if (verb == "player unlink") {
    want(3, 3);
    if (Status s = service->operator_unlink(c[2]); !s) fail(s.error());
    std::cout << "unlinked " << c[2] << "; its next login makes or finds an account of its own\n";
  } else if (verb == "events show") {
    want(2, 3);
    const size_t count = c.size() == 3 ? size_t(parse_number(c[2], "COUNT", 1, 100000)) : 20;
    auto events = service->recent_events(count);
    if (!events) fail(events.error());
    for (const EventRecord& e : events.value()) {
      json line = {{"id", e.id},
                   {"playerId", e.player_id},
                   {"service", e.input.service},
                   {"event", e.input.event},
                   {"time", e.input.time},
                   {"payload", e.input.payload},
                   {"receivedAt", format_server_time(e.received_ms)}};
      std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    }
  } else {
    fail_usage("unknown command '" + verb + "'");
  }
  return 0;
}

}  // namespace

// Options are read in full before anything else happens. No command, or the single word "serve",
// starts the server; all else goes to run_command, where "serve" with more words ends as an
// unknown command.
int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  if (options.command.empty() || (options.command.size() == 1 && options.command[0] == "serve"))
    return serve(options);
  return run_command(options);
}
