// decant-backend run for a set time as an operator runs it (its own process,
// SQLite, the shipped limits) under the mix of a crowd of players: logins,
// reads of balances, title data and user data, keyed adds and subtracts,
// user-data writes, events and the server time, each player from an address
// of its own, with connections dropped and made again as phones do. Every
// interval it prints the requests served, their p50 and p99, the server's
// memory and open files, and the SQLite log's and database's sizes; it fails
// when memory, open files or p99 grew from the first interval to the last
// past the tolerances below, or when a request failed.
//
//   bench_soak                 the long form: 10 minutes, a line a minute
//   bench_soak --seconds 60 --interval 10 --players 50
//                              what the suite runs (bench_smoke.soak)
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_smoke.h"
#include "support.h"

namespace {

using Clock = std::chrono::steady_clock;

// From the first interval to the last.
constexpr double memory_growth = 0.20;  // and 32 MiB besides
constexpr int64_t memory_slack = 32LL << 20;
constexpr int files_growth = 50;
constexpr double p99_growth = 2.0;  // times, and 5 ms besides
// In the suite's smoke the other tests share the machine, and one of their
// bursts in the last ten seconds moves a p99 by tens of milliseconds.
const double p99_slack_ms = decant_bench::smoke() ? 50 : 5;

struct Settings {
  int seconds = 600;
  int interval = 60;
  int players = 200;
};

const char* const usage =
    "usage: bench_soak [--seconds N] [--interval S] [--players N]\n"
    "  runs decant-backend for N seconds (default 600) under a crowd of players (default 200)\n"
    "  and prints a line of figures every S seconds (default 60)\n";

Settings parse(int argc, char** argv) {
  Settings s;
  if (decant_bench::smoke()) s = Settings{60, 10, 50};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto number = [&](int low) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "bench_soak: %s needs a value\n%s", arg.c_str(), usage);
        std::exit(2);
      }
      const int value = std::atoi(argv[++i]);
      if (value < low) {
        std::fprintf(stderr, "bench_soak: %s must be at least %d\n", arg.c_str(), low);
        std::exit(2);
      }
      return value;
    };
    if (arg == "--seconds") {
      s.seconds = number(2);
    } else if (arg == "--interval") {
      s.interval = number(1);
    } else if (arg == "--players") {
      s.players = number(1);
    } else if (arg == "--help") {
      std::printf("%s", usage);
      std::exit(0);
    } else if (arg.rfind("--benchmark_", 0) != 0) {  // the suite's smoke passes those
      std::fprintf(stderr, "bench_soak: unknown argument %s\n%s", arg.c_str(), usage);
      std::exit(2);
    }
  }
  s.interval = std::min(s.interval, s.seconds / 2);
  return s;
}

// One keep-alive connection from a chosen address.
class Wire {
 public:
  Wire(const std::string& source, int port) : source_(source), port_(port) {}
  ~Wire() { drop(); }
  void drop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // The reply's status and body; status 0 when the connection failed.
  std::pair<int, std::string> send(const std::string& method, const std::string& path,
                                   const std::string& ticket, const std::string& body = "") {
    if (fd_ < 0) {
      fd_ = backend_test::connect_from(source_, port_);
      if (fd_ < 0) return {0, ""};
      const int one = 1;
      setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: x\r\n";
    if (!ticket.empty()) text += "Authorization: Bearer " + ticket + "\r\n";
    if (method == "POST")
      text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n";
    text += "\r\n" + body;
    if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size())) {
      drop();
      return {0, ""};
    }
    std::string reply;
    size_t end = std::string::npos, length = 0;
    while (end == std::string::npos || reply.size() < end + 4 + length) {
      char chunk[8192];
      const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) {
        drop();
        return {0, ""};
      }
      reply.append(chunk, size_t(got));
      if (end != std::string::npos || (end = reply.find("\r\n\r\n")) == std::string::npos) continue;
      const size_t at = reply.find("Content-Length: ");
      length = at < end ? std::stoul(reply.substr(at + 16)) : 0;
    }
    return {std::atoi(reply.c_str() + 9), reply.substr(end + 4)};
  }

 private:
  std::string source_;
  int port_;
  int fd_ = -1;
};

// What every request of the current interval took, and how many failed.
class Interval {
 public:
  void record(int status, double ms) {
    std::lock_guard lock(mutex_);
    latencies_.push_back(ms);
    if (status == 429)
      ++limited_;
    else if (status == 0 || status >= 400)
      ++failed_;
  }
  struct Figures {
    size_t requests = 0;
    int failed = 0, limited = 0;
    double p50 = 0, p99 = 0;
  };
  Figures take() {
    std::vector<double> all;
    Figures f;
    {
      std::lock_guard lock(mutex_);
      all.swap(latencies_);
      f.failed = std::exchange(failed_, 0);
      f.limited = std::exchange(limited_, 0);
    }
    std::sort(all.begin(), all.end());
    f.requests = all.size();
    if (!all.empty()) {
      f.p50 = all[all.size() / 2];
      f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    return f;
  }

 private:
  std::mutex mutex_;
  std::vector<double> latencies_;
  int failed_ = 0, limited_ = 0;
};

// A player's session: keeps to the game's own pace, well inside the shipped
// per-player limits (a few currency changes and writes a second at most).
void play(int index, int port, const std::atomic<bool>& stop, Interval& interval) {
  std::mt19937 random(uint32_t(index) * 7919u + 1);
  const std::string source =
      "127.0.3." + std::to_string(1 + index % 250) + "";  // about one player an address
  Wire wire(index < 250 ? source : "127.0.4." + std::to_string(1 + index % 250), port);
  const std::string custom_id = "soak-player-" + std::to_string(index);
  std::string ticket;
  int requests = 0, key = 0;
  auto call = [&](const std::string& method, const std::string& path, const std::string& body) {
    const auto before = Clock::now();
    auto [status, reply] = wire.send(method, path, ticket, body);
    interval.record(status,
                    std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    // Phones drop their connections: every 25 requests this one makes a new one.
    if (++requests % 25 == 0) wire.drop();
    return std::pair{status, std::move(reply)};
  };
  auto login = [&] {
    auto [status, reply] =
        call("POST", "/v1/login", nlohmann::json{{"customId", custom_id}, {"create", true}}.dump());
    if (status != 200) return;
    auto parsed = nlohmann::json::parse(reply, nullptr, false);
    if (parsed.is_object() && parsed["ticket"].is_string()) ticket = parsed["ticket"];
  };
  auto keyed = [&](const char* code, int amount, const char* reason) {
    return nlohmann::json{{"code", code},
                          {"amount", amount},
                          {"reason", reason},
                          {"idempotencyKey", custom_id + "-" + std::to_string(++key)}}
        .dump();
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(random() % 1000));
  int round = 0;
  while (!stop) {
    // The main menu loads: log in, then read what the menu shows.
    if (round % 40 == 0) login();
    call("GET", "/v1/inventory", "");
    if (round % 4 == 0) call("GET", "/v1/title-data?keys=Tiers,EconomyPolicy", "");
    call("GET", "/v1/time", "");
    // A level: its reward, sometimes a purchase, the record and an event.
    call("POST", "/v1/currency/add", keyed("CN", 1 + int(random() % 219), "level collect"));
    if (round % 3 == 0) call("POST", "/v1/currency/subtract", keyed("CN", 1, "shop"));
    if (round % 2 == 0)
      call(
          "POST", "/v1/user-data",
          R"({"data":{"playerDetails":"{\"lastReward\":)" + std::to_string(round) +
              R"(,\"lastRewardTime\":\"2027-01-03T10:00:00.000Z\",\"lastWithdrawRequestTime\":\"\",\"specialPass\":false}"}})");
    call(
        "POST", "/v1/events",
        R"({"service":"attribution","event":"level_complete","time":"2027-01-03T10:00:00Z","payload":{"level":)" +
            std::to_string(round) + "}}");
    if (round % 5 == 0) call("GET", "/v1/user-data?keys=playerDetails", "");
    ++round;
    std::this_thread::sleep_for(std::chrono::milliseconds(600 + random() % 400));
  }
}

int64_t file_bytes(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? int64_t(info.st_size) : 0;
}

int64_t rss_bytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  return 0;
}

int open_files(int pid) {
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!dir) return 0;
  int count = 0;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

struct Sample {
  Interval::Figures figures;
  double seconds = 0;
  int64_t rss = 0, wal = 0, database = 0;
  int files = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = parse(argc, argv);
  backend_test::TempDir dir;
  const std::string db = dir.path() + "/soak.sqlite";
  backend_test::BackendProcess server({"--db", "sqlite:" + db});
  if (!server.running()) {
    std::fprintf(stderr, "bench_soak: decant-backend did not start:\n%s", server.log().c_str());
    return 1;
  }
  std::printf(
      "soak: decant-backend (pid %d) on SQLite for %d s, %d players, a line every %d s\n"
      "tolerances from the first interval to the last: memory +%.0f%% and %lld MiB, open files "
      "+%d, p99 x%.1f and %.0f ms\n",
      server.pid(), settings.seconds, settings.players, settings.interval, memory_growth * 100,
      static_cast<long long>(memory_slack >> 20), files_growth, p99_growth, p99_slack_ms);
  std::printf("%6s %9s %8s %8s %6s %6s %9s %6s %9s %9s\n", "at s", "req/s", "p50 ms", "p99 ms",
              "failed", "429", "RSS MiB", "files", "WAL MiB", "DB MiB");

  Interval interval;
  std::atomic<bool> stop{false};
  std::vector<std::thread> players;
  for (int i = 0; i < settings.players; ++i)
    players.emplace_back(play, i, server.port(), std::cref(stop), std::ref(interval));

  std::vector<Sample> samples;
  const auto start = Clock::now();
  auto last = start;
  int failed = 0;
  for (int at = settings.interval; at <= settings.seconds; at += settings.interval) {
    std::this_thread::sleep_until(start + std::chrono::seconds(at));
    Sample sample;
    sample.figures = interval.take();
    const auto now = Clock::now();
    sample.seconds = std::chrono::duration<double>(now - last).count();
    last = now;
    sample.rss = rss_bytes(server.pid());
    sample.files = open_files(server.pid());
    sample.wal = file_bytes(db + "-wal");
    sample.database = file_bytes(db);
    failed += sample.figures.failed;
    std::printf("%6d %9.0f %8.2f %8.2f %6d %6d %9.1f %6d %9.1f %9.1f\n", at,
                double(sample.figures.requests) / sample.seconds, sample.figures.p50,
                sample.figures.p99, sample.figures.failed, sample.figures.limited,
                double(sample.rss) / (1 << 20), sample.files, double(sample.wal) / (1 << 20),
                double(sample.database) / (1 << 20));
    std::fflush(stdout);
    samples.push_back(sample);
  }
  stop = true;
  for (auto& player : players) player.join();
  const int exit_status = server.stop();

  const Sample& first = samples.front();
  const Sample& final = samples.back();
  std::vector<std::string> broken;
  if (failed > 0) broken.push_back(std::to_string(failed) + " requests failed");
  if (final.rss > int64_t(double(first.rss) * (1 + memory_growth)) + memory_slack)
    broken.push_back("memory grew past its tolerance");
  if (final.files > first.files + files_growth)
    broken.push_back("open files grew past their tolerance");
  if (final.figures.p99 > first.figures.p99 * p99_growth + p99_slack_ms)
    broken.push_back("p99 grew past its tolerance");
  if (final.wal >= backend::sqlite_journal_bound_bytes)
    broken.push_back("the write-ahead log passed its bound");
  if (exit_status != 0) broken.push_back("the server did not stop cleanly");
  std::printf(
      "soak: from the first interval to the last: memory %.1f -> %.1f MiB, open files %d "
      "-> %d, p99 %.2f -> %.2f ms\n",
      double(first.rss) / (1 << 20), double(final.rss) / (1 << 20), first.files, final.files,
      first.figures.p99, final.figures.p99);
  if (broken.empty()) {
    std::printf("soak: ok, within every tolerance\n");
    return 0;
  }
  for (const std::string& why : broken) std::printf("soak: FAILED: %s\n", why.c_str());
  return 1;
}
