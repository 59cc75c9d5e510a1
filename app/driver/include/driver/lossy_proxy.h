// An HTTP proxy on loopback between the game and a backend server that loses, holds
// back and repeats what passes through, as a poor mobile network does: a request
// whose reply is dropped has still reached the server, a duplicated one reaches it
// twice. Scripts name what to do to the next matching request; the exploring player
// sets chances for every request. Each request goes to the server on a connection
// of its own, so nothing the proxy does leaves a connection half used.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace driver {

class LossyProxy {
 public:
  enum class Action { pass, drop_reply, delay, duplicate };

  // What to do to the next `count` requests to `path` whose body contains `body_has`.
  struct Rule {
    Action action = Action::pass;
    std::string path;
    std::string body_has;
    int count = 1;
    int delay_ms = 0;
  };
  // For every request without a rule: the chance of each mishap. The draw for the
  // n-th request to a path depends on the seed, the path and n only, so a run whose
  // requests come in the same order meets the same mishaps however fast it runs.
  struct Chances {
    double drop_reply = 0, delay = 0, duplicate = 0;
    int longest_delay_ms = 0;
  };
  struct Counts {
    long long forwarded = 0, dropped = 0, delayed = 0, duplicated = 0;
  };

  // Listens on a free loopback port in front of `upstream_url` ("http://HOST:PORT").
  // nullptr with `error` set when it cannot.
  static std::unique_ptr<LossyProxy> start(const std::string& upstream_url, std::string& error,
                                           uint64_t seed = 1);
  ~LossyProxy();
  LossyProxy(const LossyProxy&) = delete;
  LossyProxy& operator=(const LossyProxy&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void add_rule(Rule rule);
  void clear_rules();
  void set_chances(Chances chances);
  Counts counts() const;

  // "drop-reply" | "delay" | "duplicate" | "pass"; false for another word.
  static bool parse_action(const std::string& word, Action& action);

 private:
  LossyProxy() = default;
  void accept_loop();
  void serve(int client);
  Action decide(const std::string& path, const std::string& body, int& delay_ms);

  std::string upstream_host_;
  int upstream_port_ = 0;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  Chances chances_;
  Counts counts_;
  std::uint64_t seed_ = 1;
  std::map<std::string, std::uint64_t> requests_seen_;
  std::vector<int> clients_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace driver
