// decant-backend: serves the service core over HTTP+JSON, and runs the
// operator's commands (title data, players, events) against the same database.
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "backend/http_server.h"
#include "backend/service.h"
#include "backend/time_format.h"

namespace {

using namespace backend;
using nlohmann::json;

const char* const usage =
    R"(usage: decant-backend [OPTIONS]                      serve players over HTTP
       decant-backend [OPTIONS] title-data set KEY FILE|-   store a title-data entry
       decant-backend [OPTIONS] title-data get [KEY]        print one entry, or all as JSON
       decant-backend [OPTIONS] title-data seed DIR         store DIR's KEY.json files, only
                                                            on a database never seeded before
       decant-backend [OPTIONS] player show CUSTOM_ID       print a player's account
       decant-backend [OPTIONS] player grant CUSTOM_ID CODE AMOUNT
       decant-backend [OPTIONS] events show [COUNT]         print the latest attribution events

options:
  --db URL               sqlite:PATH or postgresql://USER@HOST:PORT/DB
                         (default: $DECANT_BACKEND_DB, else sqlite:decant-backend.sqlite);
                         prefer the variable or a .pgpass file for passwords
  --listen HOST:PORT     where to serve (default 127.0.0.1:8080; port 0 picks one)
  --threads N            request workers; each open connection holds one (default 128)
  --start CODE=N         a currency and its starting balance (repeatable; default CN=0 LV=1)
  --max-amount N         largest amount one add or subtract may move (default 1000000)
  --ticket-hours H       session ticket lifetime (default 24)
  --country-header NAME  header carrying the country code, honoured from trusted proxies only
  --trusted-proxy ADDR   a proxy address whose headers are believed (repeatable)
  --geoip FILE           country database in the legacy GeoIP format
                         (Debian: /usr/share/GeoIP/GeoIP.dat)
  --web DIR              also serve the web game built in DIR (scripts/web.sh builds
                         it) on the same address as the API
  --help                 show this text
)";

struct Options {
  std::string db;
  std::string host = "127.0.0.1";
  int port = 8080;
  int threads = 128;
  std::string web_dir;
  ServiceConfig config;
  bool starts_given = false;
  CountrySettings country;
  std::vector<std::string> command;
};

[[noreturn]] void fail_usage(const std::string& message) {
  std::cerr << "decant-backend: " << message << "\n(see decant-backend --help)\n";
  std::exit(2);
}

[[noreturn]] void fail(const Error& error) {
  std::cerr << "decant-backend: " << error.code << ": " << error.message << "\n";
  std::exit(1);
}

int64_t parse_number(const std::string& text, const std::string& what, int64_t low, int64_t high) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    fail_usage(what + " must be a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not '" + text + "'");
  return value;
}

Options parse_options(int argc, char** argv) {
  Options o;
  if (const char* env = std::getenv("DECANT_BACKEND_DB")) o.db = env;
  if (o.db.empty()) o.db = "sqlite:decant-backend.sqlite";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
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
      const std::string listen = value();
      const auto colon = listen.rfind(':');
      if (colon == std::string::npos) fail_usage("--listen needs HOST:PORT");
      o.host = listen.substr(0, colon);
      if (o.host.size() >= 2 && o.host.front() == '[' && o.host.back() == ']')
        o.host = o.host.substr(1, o.host.size() - 2);
      if (o.host.empty()) fail_usage("--listen needs a host");
      o.port = int(parse_number(listen.substr(colon + 1), "the port", 0, 65535));
    } else if (arg == "--threads") {
      o.threads = int(parse_number(value(), "--threads", 1, 4096));
    } else if (arg == "--start") {
      const std::string start = value();
      const auto eq = start.find('=');
      if (eq == std::string::npos || eq == 0) fail_usage("--start needs CODE=N");
      if (!o.starts_given) o.config.starting_balances.clear();
      o.starts_given = true;
      o.config.starting_balances[start.substr(0, eq)] =
          int32_t(parse_number(start.substr(eq + 1), "a starting balance", 0, INT32_MAX));
    } else if (arg == "--max-amount") {
      o.config.max_amount_per_call = int32_t(parse_number(value(), "--max-amount", 1, INT32_MAX));
    } else if (arg == "--ticket-hours") {
      o.config.ticket_lifetime_ms =
          parse_number(value(), "--ticket-hours", 1, 24 * 365) * 3600 * 1000;
    } else if (arg == "--country-header") {
      o.country.header = value();
    } else if (arg == "--trusted-proxy") {
      o.country.trusted_proxies.push_back(value());
    } else if (arg == "--geoip") {
      o.country.database = value();
    } else if (arg == "--web") {
      o.web_dir = value();
      std::error_code error;
      if (!std::filesystem::is_directory(o.web_dir, error))
        fail_usage("--web needs a directory of the built web game, not '" + o.web_dir + "'");
    } else if (arg.size() > 1 && arg[0] == '-') {
      fail_usage("unknown option " + arg);
    } else {
      o.command.push_back(arg);
    }
  }
  return o;
}

std::unique_ptr<Service> open_service(const Options& o) {
  auto storage = open_storage(o.db);
  if (!storage) fail(storage.error());
  std::unique_ptr<CountryResolver> country;
  if (!o.country.header.empty() || !o.country.database.empty()) {
    auto made = make_country_resolver(o.country);
    if (!made) fail(made.error());
    country = std::move(made.value());
  }
  return std::make_unique<Service>(std::move(storage.value()), o.config, std::move(country));
}

int serve(const Options& o) {
  // Signals are taken by one thread with sigwait, so the server stops cleanly
  // between requests instead of inside a handler.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto service = open_service(o);
  HttpServer server(*service, ServerOptions{o.host, o.port, o.threads, o.web_dir});
  auto port = server.bind();
  if (!port) fail(port.error());
  std::thread watcher([&] {
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
  });
  std::cerr << "decant-backend: serving on " << o.host << ":" << port.value() << " with "
            << redact_storage_url(o.db) << "\n";
  server.run();
  // Wake the watcher if the server ended on its own.
  pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  std::cerr << "decant-backend: stopped\n";
  return 0;
}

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

json profile_json(const Profile& profile) {
  json locations = json::array();
  for (const Location& l : profile.locations)
    locations.push_back(
        {{"countryCode", l.country_code}, {"seenAt", format_server_time(l.seen_ms)}});
  return {{"playerId", profile.player_id},
          {"createdAt", format_server_time(profile.created_ms)},
          {"locations", locations}};
}

int run_command(const Options& o) {
  const auto& c = o.command;
  auto want = [&](size_t low, size_t high) {
    if (c.size() < low || c.size() > high)
      fail_usage("wrong number of arguments for " + c[0] + " " + c[1]);
  };
  if (c.size() < 2) fail_usage("unknown command '" + c[0] + "'");
  const std::string verb = c[0] + " " + c[1];
  auto service = open_service(o);
  if (verb == "title-data set") {
    want(4, 4);
    if (Status s = service->set_title_data(c[2], read_input(c[3])); !s) fail(s.error());
    std::cout << "stored title data " << c[2] << "\n";
  } else if (verb == "title-data get") {
    want(2, 3);
    std::vector<std::string> keys;
    if (c.size() == 3) keys.push_back(c[2]);
    auto data = service->title_data_all(keys);
    if (!data) fail(data.error());
    if (c.size() == 3) {
      if (!data.value().contains(c[2])) fail(make_error(errc::not_found, "no title data " + c[2]));
      std::cout << data.value().at(c[2]) << "\n";
    } else {
      std::cout << json(data.value()).dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    }
  } else if (verb == "title-data seed") {
    // The shipped defaults, stored once: later edits by the operator are kept.
    want(3, 3);
    StringMap entries;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(c[2], error))
      if (file.path().extension() == ".json")
        entries[file.path().stem().string()] = read_input(file.path().string());
    if (error)
      fail(make_error(errc::invalid_argument, "cannot read " + c[2] + ": " + error.message()));
    if (entries.empty())
      fail(make_error(errc::invalid_argument, c[2] + " holds no KEY.json files"));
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
    json out = {{"customId", p.custom_id},
                {"profile", profile_json(p.profile)},
                {"currencies", p.balances},
                {"userData", p.user_data}};
    std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  } else if (verb == "player grant") {
    want(5, 5);
    const int64_t amount = parse_number(c[4], "AMOUNT", 1, INT32_MAX);
    auto balance = service->grant(c[2], c[3], amount);
    if (!balance) fail(balance.error());
    std::cout << c[3] << " " << balance.value() << "\n";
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

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  if (options.command.empty() || (options.command.size() == 1 && options.command[0] == "serve"))
    return serve(options);
  return run_command(options);
}
