/*
 * Runs an HTTP proxy on a loopback port that forwards the requests it can read to one upstream
 * server and can lose, delay or repeat the exchange. start() parses the address, binds the
 * listener and launches an accept thread; that thread gives each client connection its own serve()
 * thread, which reads a request, asks decide() for an action, forwards the request and returns the
 * reply or hangs up. Rules, chances, counts and the client list are shared between threads under
 * mutex_.
 */
#include "driver/lossy_proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>

namespace driver {

namespace {

// Reads one HTTP message (headers and a Content-Length body) from `fd` into `out`,
// after whatever `buffer` already holds; what follows it stays in `buffer`.
// False when the peer closed or sent something else.
bool read_message(int fd, std::string& buffer, std::string& out, std::string* start_line) {
  size_t header_end;
  // The size limit is tested only while the blank line is still missing, so it bounds the headers
  // and not the body.
  while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > 64 * 1024) return false;
    char chunk[8192];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(got));
  }
  const std::string headers = buffer.substr(0, header_end + 4);
  std::string lower = headers;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t length = 0;
  // The leading \r\n ties the name to the start of a header line. The searched text is 17
  // characters long, so strtoul starts right after the colon and skips the spaces itself. Without
  // the header, length stays 0 and the message ends at its blank line.
  if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
    length = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
  if (lower.find("transfer-encoding: chunked") != std::string::npos) return false;
  while (buffer.size() < headers.size() + length) {
    char chunk[8192];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(got));
  }
  out = buffer.substr(0, headers.size() + length);
  buffer.erase(0, headers.size() + length);
  if (start_line) *start_line = headers.substr(0, headers.find("\r\n"));
  return true;
}

// send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
// peer into an error return; without it SIGPIPE would end the process by default.
bool send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

int connect_to(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      // Back to -1, so that the loop goes on to the next address and a total failure returns -1.
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd >= 0) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

// The request, sent to the server on a connection of its own; its reply, or "".
std::string exchange(const std::string& host, int port, const std::string& request) {
  const int fd = connect_to(host, port);
  if (fd < 0) return {};
  std::string buffer, reply;
  // A failed send and an incomplete reply both end as "", which serve() treats as a lost reply.
  if (!send_all(fd, request) || !read_message(fd, buffer, reply, nullptr)) reply.clear();
  ::close(fd);
  return reply;
}

}  // namespace

// Leaves `action` untouched for an unknown word, so the result must be tested before `action` is
// read.
bool LossyProxy::parse_action(const std::string& word, Action& action) {
  if (word == "drop-reply")
    action = Action::drop_reply;
  else if (word == "delay")
    action = Action::delay;
  else if (word == "duplicate")
    action = Action::duplicate;
  else if (word == "pass")
    action = Action::pass;
  else
    return false;
  return true;
}

// The caller owns the proxy. On failure the result is null and `error` is filled; the half-built
// proxy is destroyed on the way out, so the destructor must cope with a thread that was never
// started.
std::unique_ptr<LossyProxy> LossyProxy::start(const std::string& upstream_url, std::string& error,
                                              uint64_t seed) {
  std::unique_ptr<LossyProxy> proxy(new LossyProxy());
  proxy->seed_ = seed;
  const std::string prefix = "http://";
  if (upstream_url.rfind(prefix, 0) != 0) {
    error = "the proxy needs an http:// server address, got \"" + upstream_url + "\"";
    return nullptr;
  }
  std::string authority = upstream_url.substr(prefix.size());
  authority = authority.substr(0, authority.find('/'));
  const size_t colon = authority.rfind(':');
  proxy->upstream_host_ = authority.substr(0, colon);
  proxy->upstream_port_ =
      colon == std::string::npos ? 80 : std::atoi(authority.c_str() + colon + 1);
  if (proxy->upstream_host_.empty() || proxy->upstream_port_ <= 0) {
    error = "the proxy cannot read the server address \"" + upstream_url + "\"";
    return nullptr;
  }

  proxy->listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one, and getsockname() reads it back for port_.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (proxy->listener_ < 0 ||
      ::bind(proxy->listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(proxy->listener_, 64) != 0 ||
      ::getsockname(proxy->listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    error = std::string("the proxy cannot listen on loopback: ") + std::strerror(errno);
    return nullptr;
  }
  proxy->port_ = ntohs(address.sin_port);
  // Started last, once the listener and port are set. The raw pointer stays valid because the
  // destructor joins this thread.
  proxy->acceptor_ = std::thread([p = proxy.get()] { p->accept_loop(); });
  return proxy;
}

// The accept thread is joined first, so clients_ and threads_ can no longer grow when they are
// walked below.
LossyProxy::~LossyProxy() {
  stopping_ = true;
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  {
    // Shutting a socket down wakes a serve() blocked in recv, which then closes it itself. The
    // lock must end before the joins, since serve() takes mutex_ on its way out.
    std::lock_guard lock(mutex_);
    for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : threads_) t.join();
  if (listener_ >= 0) ::close(listener_);
}

void LossyProxy::add_rule(Rule rule) {
  std::lock_guard lock(mutex_);
  rules_.push_back(std::move(rule));
}

void LossyProxy::clear_rules() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

void LossyProxy::set_chances(Chances chances) {
  std::lock_guard lock(mutex_);
  chances_ = chances;
}

LossyProxy::Counts LossyProxy::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

void LossyProxy::accept_loop() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    // The 100 ms limit lets the loop look at stopping_ again even when nobody connects.
    if (::poll(&ready, 1, 100) <= 0) continue;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(client);
      break;
    }
    // Registered before its thread starts, so the destructor can find the socket to shut it down.
    clients_.push_back(client);
    threads_.emplace_back([this, client] { serve(client); });
  }
}

LossyProxy::Action LossyProxy::decide(const std::string& path, const std::string& body,
                                      int& delay_ms) {
  std::lock_guard lock(mutex_);
  ++counts_.forwarded;
  Action action = Action::pass;
  // The first matching rule in order of adding wins, and chances apply only when none matches.
  auto rule = std::find_if(rules_.begin(), rules_.end(), [&](const Rule& r) {
    return r.path == path && body.find(r.body_has) != std::string::npos;
  });
  if (rule != rules_.end()) {
    action = rule->action;
    delay_ms = rule->delay_ms;
    // A rule with count 3 serves three matching requests and is then removed.
    if (--rule->count <= 0) rules_.erase(rule);
  } else {
    // Seeding from the path and its own request number makes the nth unmatched request to a path
    // draw the same value for a given seed, however requests to other paths interleave.
    std::mt19937_64 draw(seed_ ^ (std::hash<std::string>{}(path)*0x9E3779B97F4A7C15ULL) ^
                         (++requests_seen_[path] * 0xBF58476D1CE4E5B9ULL));
    const double roll = std::uniform_real_distribution<double>(0, 1)(draw);
    // With chances of 0.1 drop, 0.2 duplicate and 0.3 delay, a roll of 0.05 drops, 0.25
    // duplicates, 0.5 delays and 0.7 passes.
    if (roll < chances_.drop_reply) {
      action = Action::drop_reply;
    } else if (roll < chances_.drop_reply + chances_.duplicate) {
      action = Action::duplicate;
    } else if (roll < chances_.drop_reply + chances_.duplicate + chances_.delay) {
      action = Action::delay;
      delay_ms = std::uniform_int_distribution<int>(0, chances_.longest_delay_ms)(draw);
    }
  }
  if (action == Action::drop_reply) ++counts_.dropped;
  if (action == Action::delay) ++counts_.delayed;
  if (action == Action::duplicate) ++counts_.duplicated;
  return action;
}

void LossyProxy::serve(int client) {
  // Lives across requests, because one recv may already bring the start of the next one.
  std::string buffer;
  for (;;) {
    std::string request, start_line;
    if (stopping_ || !read_message(client, buffer, request, &start_line)) break;
    // "POST /v1/currency/add HTTP/1.1": the path without its query.
    const size_t path_start = start_line.find(' ') + 1;
    std::string path = start_line.substr(path_start, start_line.find(' ', path_start) - path_start);
    path = path.substr(0, path.find('?'));
    const std::string body = request.substr(request.find("\r\n\r\n") + 4);
    int delay_ms = 0;
    const Action action = decide(path, body, delay_ms);
    // The request goes to the server whatever the action is, so a dropped reply means that the
    // server may have done the work without the client knowing.
    std::string reply = exchange(upstream_host_, upstream_port_, request);
    if (action == Action::duplicate && !reply.empty())
      reply = exchange(upstream_host_, upstream_port_, request);
    if (reply.empty() || action == Action::drop_reply) break;  // the game sees a lost reply
    if (action == Action::delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    if (!send_all(client, reply)) break;
  }
  ::shutdown(client, SHUT_RDWR);
  // Removal and close share one lock, so the destructor cannot shut down a descriptor number that
  // was closed and reused.
  std::lock_guard lock(mutex_);
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
  ::close(client);
}

}  // namespace driver
