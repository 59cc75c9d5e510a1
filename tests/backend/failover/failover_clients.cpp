// Players who keep sending keyed coin grants while the database under the
// servers fails over, as the game's grant queue does: each grant gets a key
// once and is sent again, unchanged, through either server until one answers
// it. On SIGTERM every player finishes the grant in hand; then each player's
// ledger is read back through `decant-backend player history` and compared with
// what was acknowledged. Prints what was lost, doubled or never answered and
// the write outages the players saw; exits 1 when anything was lost, doubled or
// left unanswered, or a server refused a grant for good.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backend/client.h"

namespace {

using Clock = std::chrono::system_clock;

const char* const usage =
    "usage: failover_clients --server URL --server URL [--players N] [--status FILE]\n"
    "                        [--outages FILE] --backend PROGRAM --db URL\n"
    "Sends keyed adds of CN until SIGTERM, then checks every player's ledger.\n";

double now_s() {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

struct Grant {
  std::string key;
  int32_t amount = 0;
  int attempts = 0;
  double first_sent = 0, answered = 0;
  bool acknowledged = false, replayed = false;
  std::string refusal;  // a final, non-retryable error
};

struct Options {
  std::vector<std::string> servers;
  int players = 16;
  std::string status_file, outages_file, backend, db;
};

std::atomic<bool> stopping{false};
// After the stop, how long a player may go on resending the grant in hand.
constexpr double drain_s = 90;
// The pause before a grant is sent again, and between two grants.
constexpr auto resend_pause = std::chrono::milliseconds(100);
constexpr auto grant_pause = std::chrono::milliseconds(50);

// Waits for one asynchronous call's reply.
template <class T, class Start>
backend::Result<T> answer_of(Start start) {
  auto promise = std::make_shared<std::promise<backend::Result<T>>>();
  auto future = promise->get_future();
  start([promise](backend::Result<T> result) { promise->set_value(std::move(result)); });
  return future.get();
}

bool worth_resending(const backend::Error& e) {
  return backend::is_retryable(e.code) || e.code == backend::errc::not_logged_in ||
         e.code == backend::errc::invalid_ticket;
}

class Player {
 public:
  Player(std::string custom_id, const std::vector<std::string>& servers)
      : id_(std::move(custom_id)) {
    for (const std::string& url : servers) {
      backend::HttpOptions options;
      options.base_url = url;
      options.timeout = std::chrono::milliseconds(4000);
      // Replies run on each client's own worker; answer_of() hands them over.
      clients_.push_back(
          backend::make_http_client(options, [](std::function<void()> job) { job(); }));
    }
  }

  const std::string& id() const { return id_; }
  const std::vector<Grant>& grants() const { return grants_; }
  int64_t acknowledged() const { return acknowledged_.load(); }

  void play(unsigned seed) {
    std::minstd_rand random(seed);
    while (!stopping) {
      Grant grant;
      grant.key = backend::new_idempotency_key();
      grant.amount = int32_t(1 + random() % 9);
      send(grant);
      grants_.push_back(grant);
      if (grant.acknowledged) ++acknowledged_;
      if (!grant.refusal.empty()) return;
      std::this_thread::sleep_for(grant_pause);
    }
  }

 private:
  // Through the servers in turn, as a load balancer would spread the copies.
  void send(Grant& grant) {
    const double stop_by_default = 1e300;
    double give_up_at = stop_by_default;
    grant.first_sent = now_s();
    for (;;) {
      backend::Client& client = *clients_[size_t(grant.attempts) % clients_.size()];
      ++grant.attempts;
      if (!client.logged_in()) {
        auto login = answer_of<backend::LoginReply>(
            [&](auto done) { client.login(id_, true, std::move(done)); });
        if (!login && !worth_resending(login.error())) {
          grant.refusal = "login: " + login.error().code + ": " + login.error().message;
          return;
        }
      }
      if (client.logged_in()) {
        backend::CurrencyChange change{"CN", grant.amount, grant.key, "failover drill"};
        auto receipt = answer_of<backend::CurrencyReceipt>(
            [&](auto done) { client.add_currency_once(change, std::move(done)); });
        if (receipt) {
          grant.answered = now_s();
          grant.acknowledged = true;
          grant.replayed = receipt.value().replayed;
          return;
        }
        if (!worth_resending(receipt.error())) {
          grant.answered = now_s();
          grant.refusal = receipt.error().code + ": " + receipt.error().message;
          return;
        }
      }
      if (stopping && give_up_at == stop_by_default) give_up_at = now_s() + drain_s;
      if (now_s() > give_up_at) return;
      std::this_thread::sleep_for(resend_pause);
    }
  }

  std::string id_;
  std::vector<std::unique_ptr<backend::Client>> clients_;
  std::vector<Grant> grants_;
  std::atomic<int64_t> acknowledged_{0};
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "failover_clients: " << arg << " needs a value\n" << usage;
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--server")
      o.servers.push_back(value());
    else if (arg == "--players")
      o.players = std::atoi(value().c_str());
    else if (arg == "--status")
      o.status_file = value();
    else if (arg == "--outages")
      o.outages_file = value();
    else if (arg == "--backend")
      o.backend = value();
    else if (arg == "--db")
      o.db = value();
    else if (arg == "--help") {
      std::cout << usage;
      std::exit(0);
    } else {
      std::cerr << "failover_clients: unknown argument " << arg << "\n" << usage;
      std::exit(2);
    }
  }
  if (o.servers.empty() || o.players < 1 || o.backend.empty() || o.db.empty()) {
    std::cerr << usage;
    std::exit(2);
  }
  return o;
}

// What the database holds for one player: the client entries, by key.
struct Ledger {
  std::map<std::string, std::vector<int64_t>> by_key;  // amounts
  bool read = false;
};

Ledger ledger_of(const Options& o, const std::string& custom_id) {
  Ledger ledger;
  const std::string command =
      "'" + o.backend + "' --db '" + o.db + "' player history " + custom_id + " 10000000 2>&1";
  std::string text;
  // As an operator would, again when the database could not be reached.
  for (int attempt = 1; !ledger.read && attempt <= 5; ++attempt) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return ledger;
    text.clear();
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
    ledger.read = pclose(pipe) == 0;
    if (!ledger.read) {
      std::cerr << "failover_clients: player history " << custom_id << " failed: " << text;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  if (!ledger.read) return ledger;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    const auto entry = nlohmann::json::parse(line, nullptr, false);
    if (!entry.is_object() || entry.value("source", "") != "client") continue;
    ledger.by_key[entry.value("requestId", "")].push_back(entry.value("amount", int64_t(0)));
  }
  return ledger;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  // Only this thread takes the stop signals; the players' threads never see them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const std::string run = backend::new_idempotency_key().substr(0, 8);
  std::vector<std::unique_ptr<Player>> players;
  for (int p = 0; p < o.players; ++p)
    players.push_back(
        std::make_unique<Player>("failover-" + run + "-" + std::to_string(p), o.servers));
  std::vector<std::thread> threads;
  for (size_t p = 0; p < players.size(); ++p)
    threads.emplace_back([&, p] { players[p]->play(unsigned(p + 1)); });

  // The acknowledged count, for the driving script to see writes flow.
  const timespec tick{0, 100'000'000};
  for (;;) {
    if (!o.status_file.empty()) {
      int64_t acknowledged = 0;
      for (const auto& player : players) acknowledged += player->acknowledged();
      {
        std::ofstream out(o.status_file + ".new");
        out << acknowledged << "\n";
      }
      std::rename((o.status_file + ".new").c_str(), o.status_file.c_str());
    }
    if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) break;
  }
  stopping = true;
  for (auto& thread : threads) thread.join();

  int64_t acknowledged = 0, resent = 0, replays = 0, lost = 0, doubled = 0, unanswered = 0,
          refused = 0, unreadable = 0, applied_unacknowledged = 0;
  std::vector<double> outages;
  std::ofstream outage_log;
  if (!o.outages_file.empty()) outage_log.open(o.outages_file);
  for (size_t p = 0; p < players.size(); ++p) {
    const auto& player = players[p];
    const Ledger ledger = ledger_of(o, player->id());
    if (!ledger.read) ++unreadable;
    std::set<std::string> sent;
    for (const Grant& g : player->grants()) {
      sent.insert(g.key);
      if (!g.refusal.empty()) {
        ++refused;
        std::cerr << "failover_clients: " << player->id() << " " << g.key
                  << " refused: " << g.refusal << "\n";
      }
      if (!g.acknowledged) {
        if (g.refusal.empty()) ++unanswered;
        if (ledger.by_key.count(g.key)) ++applied_unacknowledged;
        continue;
      }
      ++acknowledged;
      if (g.attempts > 1) ++resent;
      if (g.replayed) ++replays;
      // A grant that waited past a second, or needed another copy, met an outage.
      const double waited = g.answered - g.first_sent;
      if (g.attempts > 1 || waited > 1.0) {
        outages.push_back(waited);
        if (outage_log)
          outage_log << std::fixed << g.first_sent << " " << waited << " " << p << "\n";
      }
      auto found = ledger.by_key.find(g.key);
      if (ledger.read && found == ledger.by_key.end()) {
        ++lost;
        std::cerr << "failover_clients: LOST " << player->id() << " " << g.key << " (+" << g.amount
                  << ", acknowledged " << std::fixed << g.answered << ")\n";
      } else if (ledger.read && (found->second.size() != 1 || found->second[0] != g.amount)) {
        doubled += int64_t(found->second.size()) - 1;
        std::cerr << "failover_clients: " << player->id() << " " << g.key << " applied "
                  << found->second.size() << " times\n";
      }
    }
    // Entries under keys nobody sent: a copy applied under a name of its own.
    for (const auto& [key, amounts] : ledger.by_key)
      if (!sent.count(key)) {
        doubled += int64_t(amounts.size());
        std::cerr << "failover_clients: " << player->id() << " has " << amounts.size()
                  << " entries under the unsent key '" << key << "'\n";
      }
  }

  const double longest = outages.empty() ? 0 : *std::max_element(outages.begin(), outages.end());
  std::printf(
      "failover: %lld adds acknowledged by %d players through %zu servers "
      "(%lld needed more than one send, %lld answered as replays of an earlier copy)\n",
      (long long)acknowledged, o.players, o.servers.size(), (long long)resent, (long long)replays);
  std::printf("failover: acknowledged adds lost: %lld\n", (long long)lost);
  std::printf("failover: adds applied twice: %lld\n", (long long)doubled);
  std::printf("failover: adds never answered: %lld (of them applied: %lld)\n",
              (long long)unanswered, (long long)applied_unacknowledged);
  std::printf(
      "failover: grants that met an outage: %zu; the longest waited %.1f s, the median %.1f s\n",
      outages.size(), longest, median(outages));
  if (refused || unreadable)
    std::printf("failover: grants refused for good: %lld; ledgers unreadable: %lld\n",
                (long long)refused, (long long)unreadable);
  return lost || doubled || unanswered || refused || unreadable || acknowledged == 0 ? 1 : 0;
}
