// The HTTP+JSON routes over the service core, on Boost.Beast. A connection
// waits for its requests without holding a thread; a complete request runs on a
// worker and its reply goes back to the connection's own I/O thread. Every stage has a
// deadline (headers, body, reply, idle keep-alive), each address holds a bounded
// number of connections, and a body announced too large gets its 413 before a
// byte of it is read. Client mistakes map to 4xx with a JSON error body; storage
// trouble is logged here and answered with a 500 that carries no internal detail.
#include "backend/http_server.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "backend/requests.h"
#include "backend/static_files.h"
#include "backend/time_format.h"

namespace backend {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using nlohmann::json;

namespace {

// Each I/O thread runs a context of its own, and a connection lives on one of
// them: its handlers never run on two threads, so it needs no strand, and the
// threads share no queue lock. The concrete executor type spares every
// operation the type-erased executor's copies.
using Executor = net::io_context::executor_type;
using Socket = net::basic_stream_socket<tcp, Executor>;
using Timer = net::basic_waitable_timer<std::chrono::steady_clock,
                                        net::wait_traits<std::chrono::steady_clock>, Executor>;

// One io_context per I/O thread. A connection waiting in one context's queue
// may hold a socket of another, so every context shuts down (dropping what
// waits) before any is destroyed.
class IoContexts {
 public:
  explicit IoContexts(int count) {
    for (int i = 0; i < std::max(count, 1); ++i) all_.push_back(std::make_unique<Context>());
  }
  ~IoContexts() {
    for (auto& context : all_) context->shutdown();
    for (auto& context : all_) context->destroy();
  }
  size_t size() const { return all_.size(); }
  net::io_context& operator[](size_t i) { return *all_[i]; }

 private:
  struct Context : net::io_context {
    Context() : net::io_context(1) {}
    using net::io_context::destroy;
    using net::io_context::shutdown;
  };
  std::vector<std::unique_ptr<Context>> all_;
};

// A request as the routes see it.
struct Request {
  std::string method;
  std::string path;  // decoded
  std::map<std::string, std::string> query;
  std::string body;
  ClientOrigin origin;  // with the headers, by lower-case name
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // The error's code, for the metrics and the request log; empty on success.
  std::string error_code;
  // What failed inside the service, for the operator's log only: the player is told
  // no more than that the request could not be completed.
  std::string failure;
  // A site file sent in pieces instead of `body`, so a large one costs no
  // memory of its size per request.
  std::shared_ptr<const SiteFile> file;
};

int status_for(const std::string& code) {
  static const std::map<std::string, int> statuses = {
      {errc::invalid_request, 400},
      {errc::invalid_argument, 400},
      {errc::unknown_currency, 400},
      {errc::invalid_amount, 400},
      {errc::invalid_ticket, 401},
      {errc::change_not_allowed, 403},
      {errc::amount_over_limit, 403},
      {errc::operator_owned, 403},
      {errc::account_not_found, 404},
      {errc::player_not_found, 404},
      {errc::not_found, 404},
      {errc::insufficient_funds, 409},
      {errc::already_owned, 409},
      {errc::unknown_item, 404},
      {errc::invalid_code, 403},
      {errc::device_linked_elsewhere, 409},
      {errc::last_way_in, 409},
      {errc::balance_overflow, 409},
      {errc::limit_exceeded, 409},
      {errc::too_large, 413},
      {errc::unsupported_media_type, 415},
      {errc::idempotency_key_reused, 422},
      {errc::gain_limit_reached, 429},
      {errc::budget_reached, 429},
      {errc::rate_limited, 429},
      {errc::too_many_connections, 503},
  };
  auto it = statuses.find(code);
  return it == statuses.end() ? 500 : it->second;
}

std::string dump(const json& body) {
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

Reply json_reply(int status, const json& body) {
  Reply reply;
  reply.status = status;
  reply.body = dump(body);
  return reply;
}

Reply error_reply(const Error& error) {
  const int status = status_for(error.code);
  json body = {{"code", error.code}, {"message", error.message}};
  Reply reply;
  if (status >= 500 && error.code != errc::too_many_connections) {
    reply.failure = error.code + ": " + error.message;
    body["message"] = "the service could not complete the request";
  }
  if (error.retry_after_ms > 0) {
    body["retryAfterMs"] = error.retry_after_ms;
    reply.headers.emplace_back("Retry-After", std::to_string((error.retry_after_ms + 999) / 1000));
  }
  reply.status = status;
  reply.error_code = error.code;
  reply.body = dump({{"error", body}});
  return reply;
}

template <class T, class Render>
Reply answer(const Result<T>& result, Render render) {
  if (!result) return error_reply(result.error());
  return json_reply(200, render(result.value()));
}

std::string header(const Request& req, const std::string& name) {
  auto it = req.origin.headers.find(name);
  return it == req.origin.headers.end() ? std::string() : it->second;
}

std::string bearer_ticket(const Request& req) {
  const std::string value = header(req, "authorization");
  const std::string prefix = "Bearer ";
  if (value.size() <= prefix.size() || value.compare(0, prefix.size(), prefix) != 0) return {};
  return value.substr(prefix.size());
}

// A web page may post text/plain or a form to any address without asking, so a
// call that changes something takes JSON only: that a page can send only after
// the browser asked this server, which never allows another origin.
bool is_json(const Request& req) {
  std::string type = header(req, "content-type");
  type = type.substr(0, type.find(';'));
  while (!type.empty() && std::isspace((unsigned char)type.back())) type.pop_back();
  size_t start = 0;
  while (start < type.size() && std::isspace((unsigned char)type[start])) ++start;
  type = type.substr(start);
  for (char& c : type) c = char(std::tolower((unsigned char)c));
  return type == "application/json";
}

json profile_json(const Profile& profile) {
  // Starting from an explicit array makes a profile without locations send [] and not null.
  json locations = json::array();
  for (const Location& location : profile.locations)
    locations.push_back({{"countryCode", location.country_code}, {"seenAt", location.seen_ms}});
  return {
      {"playerId", profile.player_id}, {"createdAt", profile.created_ms}, {"locations", locations}};
}

json login_json(const Login& login) {
  return json{{"ticket", login.ticket},
              {"ticketExpiresAt", login.ticket_expires_ms},
              {"created", login.created},
              {"profile", profile_json(login.profile)}};
}

json item_json(const OwnedItem& item) {
  return {{"kind", item.kind}, {"index", item.index}, {"price", item.price},
          {"code", item.code}, {"at", item.at_ms},    {"requestId", item.request_id}};
}

json progress_json(const ProgressRecord& record) {
  json parsed = json::parse(record.json, nullptr, false);
  return {{"version", record.version}, {"record", parsed.is_discarded() ? json::object() : parsed}};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; nothing for a broken escape or an encoded NUL, which no
// path or key of ours may hold.
std::optional<std::string> decode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = char(high * 16 + low);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      c = ' ';
    }
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

bool parse_target(std::string_view target, Request& req) {
  const auto question = target.find('?');
  auto path = decode(target.substr(0, question), false);
  if (!path) return false;
  req.path = std::move(*path);
  if (question == std::string_view::npos) return true;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    auto name = decode(pair.substr(0, eq), true);
    auto value = decode(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
    if (!name || !value) return false;
    req.query.emplace(std::move(*name), std::move(*value));
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return true;
}

std::string query_value(const Request& req, const std::string& name) {
  auto it = req.query.find(name);
  return it == req.query.end() ? std::string() : it->second;
}

// The route a path counts under: the API's own, else "static" or "other", so
// no client can grow the metrics by inventing paths.
std::string route_label(const std::string& path, bool site) {
  static const char* const routes[] = {"/v1/health",
                                       "/v1/ready",
                                       "/v1/login",
                                       "/v1/logout",
                                       "/v1/inventory",
                                       "/v1/currency/add",
                                       "/v1/currency/subtract",
                                       "/v1/user-data",
                                       "/v1/title-data",
                                       "/v1/time",
                                       "/v1/events",
                                       "/v1/shop/purchase",
                                       "/v1/shop/items",
                                       "/v1/progress",
                                       "/v1/links",
                                       "/v1/links/code",
                                       "/v1/links/preview",
                                       "/v1/links/redeem",
                                       "/v1/links/unlink"};
  for (const char* route : routes)
    if (path == route) return route;
  return site && path.rfind("/v1/", 0) != 0 ? "static" : "other";
}

// Refusals that the economy policy and the rate limits make.
bool is_policy_refusal(const std::string& code) {
  return code == errc::change_not_allowed || code == errc::amount_over_limit ||
         code == errc::operator_owned || code == errc::gain_limit_reached ||
         code == errc::rate_limited || code == errc::too_many_connections ||
         code == errc::budget_reached;
}

// Counters of the requests served, kept under one mutex: a request costs one
// short lock, far below what its storage work costs.
class RequestMetrics {
 public:
  static constexpr double bounds_ms[] = {1, 2.5, 5, 10, 25, 50, 100, 250, 500, 1000, 2500, 10000};
  static constexpr size_t bucket_count = std::size(bounds_ms);

  void record(const std::string& method, const std::string& route, int status,
              const std::string& code, double ms) {
    std::lock_guard lock(mutex_);
    ++requests_[{method, route, status}];
    Histogram& h = latency_[route];
    for (size_t i = 0; i < bucket_count; ++i)
      if (ms <= bounds_ms[i]) ++h.buckets[i];
    ++h.count;
    h.sum_ms += ms;
    if (is_policy_refusal(code)) ++refusals_[code];
  }
  void refused_connection() {
    std::lock_guard lock(mutex_);
    ++refusals_[errc::too_many_connections];
  }
  void refused_request(int status) {
    std::lock_guard lock(mutex_);
    ++parser_refusals_[status];
  }

  void render(std::string& out) const {
    std::lock_guard lock(mutex_);
    out +=
        "# HELP decant_http_requests_total Requests answered, by method, route and status.\n"
        "# TYPE decant_http_requests_total counter\n";
    for (const auto& [key, count] : requests_) {
      const auto& [method, route, status] = key;
      out += "decant_http_requests_total{method=\"" + method + "\",route=\"" + route +
             "\",status=\"" + std::to_string(status) + "\"} " + std::to_string(count) + "\n";
    }
    out +=
        "# HELP decant_http_request_duration_seconds From the request read to its reply made.\n"
        "# TYPE decant_http_request_duration_seconds histogram\n";
    for (const auto& [route, h] : latency_) {
      const std::string name = "decant_http_request_duration_seconds";
      for (size_t i = 0; i < bucket_count; ++i)
        out += name + "_bucket{route=\"" + route + "\",le=\"" + seconds(bounds_ms[i]) + "\"} " +
               std::to_string(h.buckets[i]) + "\n";
      out +=
          name + "_bucket{route=\"" + route + "\",le=\"+Inf\"} " + std::to_string(h.count) + "\n";
      out += name + "_sum{route=\"" + route + "\"} " + seconds(h.sum_ms) + "\n";
      out += name + "_count{route=\"" + route + "\"} " + std::to_string(h.count) + "\n";
    }
    out +=
        "# HELP decant_policy_refusals_total Calls the economy policy, a rate limit or a "
        "connection cap refused, by error code.\n"
        "# TYPE decant_policy_refusals_total counter\n";
    for (const auto& [code, count] : refusals_)
      out += "decant_policy_refusals_total{code=\"" + code + "\"} " + std::to_string(count) + "\n";
    out +=
        "# HELP decant_http_refused_requests_total Requests refused before they were read "
        "whole (broken or ambiguous framing, headers or body too large), by status.\n"
        "# TYPE decant_http_refused_requests_total counter\n";
    for (const auto& [status, count] : parser_refusals_)
      out += "decant_http_refused_requests_total{status=\"" + std::to_string(status) + "\"} " +
             std::to_string(count) + "\n";
  }

 private:
  static std::string seconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", ms / 1000.0);
    return text;
  }
  struct Histogram {
    uint64_t buckets[bucket_count] = {};
    uint64_t count = 0;
    double sum_ms = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::tuple<std::string, std::string, int>, uint64_t> requests_;
  std::map<std::string, Histogram> latency_;
  std::map<std::string, uint64_t> refusals_;
  std::map<int, uint64_t> parser_refusals_;
};

// Runs requests in arrival order on a fixed set of threads.
class WorkerPool {
 public:
  explicit WorkerPool(int threads) {
    for (int i = 0; i < std::max(threads, 1); ++i)
      threads_.emplace_back([this] {
        pthread_setname_np(pthread_self(), "decant-work");
        work();
      });
  }
  ~WorkerPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }
  size_t waiting() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Every connection is a file: raises the soft limit to the hard one, and
// returns the limit then in force.
uint64_t raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return UINT64_MAX;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : uint64_t(limit.rlim_cur);
}

}  // namespace

struct HttpServer::State {
  Service& service;
  ServerOptions options;

  // Before the io_context: connections it still holds release their place when it goes.
  std::mutex counts_mutex;
  std::unordered_map<std::string, size_t> per_address;
  size_t connections = 0;
  // --max-connections, or less when the open-file limit leaves no room for it.
  size_t connection_cap = 0;
  std::atomic<bool> was_ready{true};

  RequestMetrics metrics;
  std::mutex log_mutex;
  RateLimiter auth_failures;  // by address

  // One per I/O thread; the first also accepts. Connections go round them in turn.
  IoContexts contexts;
  std::atomic<size_t> next_context{0};
  tcp::acceptor acceptor;
  tcp::acceptor metrics_acceptor;

  // The web front end's files; null without --web.
  std::unique_ptr<const StaticSite> site;

  // Last, so its threads stop before the rest goes.
  std::unique_ptr<WorkerPool> workers;

  State(Service& s, ServerOptions o)
      : service(s),
        options(std::move(o)),
        contexts(options.io_threads > 0 ? options.io_threads : 2),
        acceptor(contexts[0]),
        metrics_acceptor(contexts[0]),
        site(options.web_dir.empty() ? nullptr
                                     : std::make_unique<const StaticSite>(options.web_dir)),
        workers(std::make_unique<WorkerPool>(options.threads)) {}
  net::io_context& main_context() { return contexts[0]; }
  net::io_context& take_context() { return contexts[next_context++ % contexts.size()]; }

  bool trusted(const std::string& address) const {
    for (const std::string& proxy : options.trusted_proxies)
      if (proxy == address) return true;
    return false;
  }

  // Takes a place for a connection from `address`, or says why there is none.
  std::optional<std::string> admit(const std::string& address) {
    std::lock_guard lock(counts_mutex);
    if (connections >= connection_cap) return "the server is at its connection limit";
    if (!trusted(address)) {
      size_t& mine = per_address[address];
      if (mine >= options.max_connections_per_address)
        return "too many connections from your address";
      ++mine;
    }
    ++connections;
    return std::nullopt;
  }
  void release(const std::string& address) {
    std::lock_guard lock(counts_mutex);
    --connections;
    if (trusted(address)) return;
    auto it = per_address.find(address);
    if (it != per_address.end() && --it->second == 0) per_address.erase(it);
  }

  void accept(tcp::acceptor& from, bool metrics_only);
  Reply handle(Request& req);
  std::string metrics_text();
  // Counts the request, and logs it when asked to.
  void account(const Request& req, const Reply& reply, double ms);
  // A request refused before it was read whole (431, 413, 400): counted, and
  // logged with the JSON log.
  void refused_request(int status, const std::string& why, const std::string& address);
  void log_event(const std::string& event);
  Reply route(Request& req);
};

namespace {

// One client connection: read a request, hand it to a worker, write the
// reply, and again while the client keeps it alive.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer::State& server, Socket socket, std::string address, bool metrics_only)
      : server_(server),
        socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        address_(std::move(address)),
        metrics_only_(metrics_only) {}
  ~Connection() {
    if (!metrics_only_) server_.release(address_);
  }

  void start() {
    // A worker may send a reply itself (send_from_worker), and must never block on it.
    beast::error_code ignored;
    socket_.non_blocking(true, ignored);
    // A reply written in pieces (a file's headers, then its body) must not
    // wait for the client's delayed acknowledgement of the first.
    socket_.set_option(tcp::no_delay(true), ignored);
    read_next();
  }

 private:
  using Parser = http::request_parser<http::string_body>;
  using Response = http::response<http::string_body>;

  // Closes the connection when `after` passes before the next arm() or disarm().
  void arm(std::chrono::milliseconds after) {
    timer_.expires_after(after);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->timer_.expiry() > Timer::clock_type::now()) return;
      self->close();
    });
  }
  void disarm() { timer_.cancel(); }

  void close() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    timer_.cancel();
  }

  void read_next() {
    parser_.emplace();
    parser_->header_limit(header_limit);
    parser_->body_limit(server_.service.config().limits.request_body_bytes);
    if (buffer_.size() > 0) return read_header();
    // Waiting for a request costs no thread; a fresh connection must start
    // at once, a kept-alive one may wait longer.
    arm(first_ ? server_.options.header_timeout : server_.options.idle_timeout);
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->close();
      self->read_header();
    });
  }

  void read_header() {
    first_ = false;
    arm(server_.options.header_timeout);
    scan_header();
  }

  // Reads until the head is in whole and checks its framing before the parser
  // sees it: the parser alone would accept folded lines, doubled headers and
  // codings around "chunked" that a proxy in front may read differently.
  void scan_header() {
    const auto data = buffer_.data();
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string_view::npos || end + 4 > header_limit) {
      // A line ended by LF alone would never show the head's end.
      for (size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', lf + 1))
        if (lf == 0 || text[lf - 1] != '\r')
          return refuse(error_reply(make_error(errc::invalid_request,
                                               "a line of the request head ends without CR")),
                        "a line of the request head ends without CR");
      if (text.size() >= header_limit)
        return refuse(error_reply(make_error(errc::too_large, "the request headers are too large")),
                      "the request headers are too large", 431);
      socket_.async_read_some(buffer_.prepare(4096),
                              [self = shared_from_this()](beast::error_code ec, size_t got) {
                                if (ec) return self->close();
                                self->buffer_.commit(got);
                                self->scan_header();
                              });
      return;
    }
    const std::string_view head = text.substr(0, end + 4);
    if (auto fault = request_head_fault(head))
      return refuse(error_reply(make_error(errc::invalid_request, *fault)), *fault);
    beast::error_code ec;
    const size_t used = parser_->put(net::buffer(head.data(), head.size()), ec);
    buffer_.consume(used);
    on_header(ec);
  }

  void on_header(beast::error_code ec) {
    if (ec) return refuse_broken(ec);
    const size_t most = server_.service.config().limits.request_body_bytes;
    if (auto length = parser_->content_length(); length && *length > most)
      return refuse(error_reply(make_error(errc::too_large, "the request body is too large")),
                    "the request body is too large");
    auto& request = parser_->get();
    if (beast::iequals(request[http::field::expect], "100-continue")) {
      static const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
      arm(server_.options.body_timeout);
      net::async_write(socket_, net::buffer(go_on),
                       [self = shared_from_this()](beast::error_code ec, size_t) {
                         if (ec) return self->close();
                         self->read_body();
                       });
      return;
    }
    read_body();
  }

  void read_body() {
    arm(server_.options.body_timeout);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return self->refuse_broken(ec);
                       self->dispatch();
                     });
  }

  // A request that could not be read: answered when the client is still there
  // to hear why, otherwise simply closed.
  void refuse_broken(beast::error_code ec) {
    if (ec == http::error::body_limit)
      return refuse(error_reply(make_error(errc::too_large, "the request body is too large")),
                    "the request body is too large");
    if (ec == http::error::header_limit)
      return refuse(error_reply(make_error(errc::too_large, "the request headers are too large")),
                    "the request headers are too large", 431);
    if (ec == http::error::end_of_stream || ec == net::error::eof ||
        ec == net::error::operation_aborted || ec == net::error::connection_reset ||
        ec == net::error::bad_descriptor || !socket_.is_open())
      return close();
    refuse(error_reply(make_error(errc::invalid_request, "the request was not understood")),
           "the request was not understood: " + ec.message());
  }

  void dispatch() {
    disarm();
    auto request = std::make_shared<Request>();
    http::request<http::string_body> message = parser_->release();
    request->method = std::string(message.method_string());
    if (!parse_target(std::string_view(message.target().data(), message.target().size()), *request))
      return refuse(error_reply(make_error(errc::invalid_request, "the request path is malformed")),
                    "the request path is malformed");
    for (const auto& field : message) {
      std::string name(field.name_string());
      for (char& c : name) c = char(std::tolower((unsigned char)c));
      request->origin.headers[name] = std::string(field.value());
    }
    request->body = std::move(message.body());
    request->origin.address = address_;
    if (server_.trusted(address_)) {
      // The proxy appends the address it saw, so the last entry is the one it vouches for.
      std::string forwarded = header(*request, "x-forwarded-for");
      forwarded = forwarded.substr(forwarded.rfind(',') + 1);
      const auto first = forwarded.find_first_not_of(' ');
      if (first != std::string::npos)
        request->origin.address =
            forwarded.substr(first, forwarded.find_last_not_of(' ') - first + 1);
    }
    keep_alive_ = message.keep_alive();
    head_ = message.method() == http::verb::head;
    if (metrics_only_) {
      // Cheap, and never behind the players' requests in the queue.
      Reply reply;
      if (request->method == "GET" && request->path == "/metrics") {
        reply.body = server_.metrics_text();
        reply.content_type = "text/plain; version=0.0.4";
      } else {
        reply = error_reply(make_error(errc::not_found, "only GET /metrics is served here"));
      }
      return write(std::move(reply));
    }
    const auto read_at = std::chrono::steady_clock::now();
    if (request->method == "GET" && request->path == "/v1/health") {
      // Touches nothing that could block, so it is answered here: a hand-off
      // to a worker and back would cost more than the answer.
      Reply reply = json_reply(200, {{"status", "ok"}});
      server_.account(
          *request, reply,
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - read_at)
              .count());
      return write(std::move(reply));
    }
    server_.workers->submit([self = shared_from_this(), request, read_at] {
      Reply reply;
      try {
        reply = self->server_.handle(*request);
      } catch (const std::exception& e) {
        reply =
            error_reply(make_error(errc::internal, std::string("unexpected failure: ") + e.what()));
      }
      self->server_.account(
          *request, reply,
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - read_at)
              .count());
      self->send_from_worker(std::move(reply));
    });
  }

  Response response_of(Reply reply, int status_override = 0) {
    Response response;
    response.version(11);
    response.result(status_override ? status_override : reply.status);
    response.set(http::field::server, "decant-backend");
    if (!reply.body.empty() || reply.status == 200)
      response.set(http::field::content_type, reply.content_type);
    for (auto& [name, value] : reply.headers) response.set(name, value);
    response.body() = std::move(reply.body);
    return response;
  }

  // The reply as this request gets it: kept alive or not, with its length, and
  // without a body for a HEAD.
  Response finished(Reply reply) {
    Response response = response_of(std::move(reply));
    response.keep_alive(keep_alive_);
    response.prepare_payload();
    if (head_) response.body().clear();
    return response;
  }

  // Called on a worker, while nothing else uses the socket: a reply the socket
  // takes whole leaves from here, so the player does not wait for the I/O
  // thread to wake for it; a file, or what the socket cannot take at once,
  // goes back to the I/O thread.
  void send_from_worker(Reply reply) {
    if (reply.file)
      return net::post(socket_.get_executor(),
                       [self = shared_from_this(), reply = std::move(reply)]() mutable {
                         self->write(std::move(reply));
                       });
    Response response = finished(std::move(reply));
    auto wire = std::make_shared<std::string>(serialized(response));
    beast::error_code ec;
    const size_t sent = socket_.write_some(net::buffer(*wire), ec);
    if (ec && ec != net::error::would_block)
      return net::post(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
    const bool keep_alive = response.keep_alive();
    net::post(socket_.get_executor(), [self = shared_from_this(), wire, sent, keep_alive] {
      if (sent == wire->size()) return self->after_reply(keep_alive);
      self->arm(self->server_.options.body_timeout);
      net::async_write(self->socket_, net::buffer(*wire) + sent,
                       [self, wire, keep_alive](beast::error_code ec, size_t) {
                         if (ec) return self->close();
                         self->after_reply(keep_alive);
                       });
    });
  }

  static std::string serialized(Response& response) {
    std::string out;
    http::response_serializer<http::string_body> serializer{response};
    beast::error_code ec;
    do {
      serializer.next(ec, [&](beast::error_code&, const auto& buffers) {
        for (const auto buffer : beast::buffers_range_ref(buffers))
          out.append(static_cast<const char*>(buffer.data()), buffer.size());
        serializer.consume(beast::buffer_bytes(buffers));
      });
    } while (!ec && !serializer.is_done());
    return out;
  }

  void write(Reply reply) {
    if (reply.file) return write_file(std::move(reply));
    auto response = std::make_shared<Response>(finished(std::move(reply)));
    arm(server_.options.body_timeout);
    http::async_write(socket_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, size_t) {
                        if (ec) return self->close();
                        self->after_reply(response->keep_alive());
                      });
  }

  // The headers, then the file 64 KiB at a time, each piece under the send deadline.
  void write_file(Reply reply) {
    using FileResponse = http::response<http::buffer_body>;
    auto response = std::make_shared<FileResponse>();
    response->version(11);
    response->result(reply.status);
    response->set(http::field::server, "decant-backend");
    response->set(http::field::content_type, reply.content_type);
    for (auto& [name, value] : reply.headers) response->set(name, value);
    response->content_length(reply.file->size());
    response->keep_alive(keep_alive_);
    response->body().data = nullptr;
    response->body().more = !head_ && reply.file->size() > 0;
    auto serializer = std::make_shared<http::response_serializer<http::buffer_body>>(*response);
    arm(server_.options.body_timeout);
    http::async_write_header(socket_, *serializer,
                             [self = shared_from_this(), response, serializer, file = reply.file](
                                 beast::error_code ec, size_t) {
                               if (ec) return self->close();
                               if (!response->body().more)
                                 return self->after_reply(response->keep_alive());
                               self->send_piece(response, serializer, file, 0);
                             });
  }

  template <class FileResponse, class Serializer>
  void send_piece(std::shared_ptr<FileResponse> response, std::shared_ptr<Serializer> serializer,
                  std::shared_ptr<const SiteFile> file, uint64_t offset) {
    const ssize_t got = file->read(offset, scratch(), scratch_bytes);
    if (got <= 0) return close();  // the file shrank under us: the length sent is a lie now
    offset += uint64_t(got);
    response->body().data = scratch();
    response->body().size = size_t(got);
    response->body().more = offset < file->size();
    arm(server_.options.body_timeout);
    http::async_write(socket_, *serializer,
                      [self = shared_from_this(), response, serializer, file, offset](
                          beast::error_code ec, size_t) {
                        if (ec == http::error::need_buffer) ec = {};
                        if (ec) return self->close();
                        if (serializer->is_done()) return self->after_reply(response->keep_alive());
                        self->send_piece(response, serializer, file, offset);
                      });
  }

  void after_reply(bool keep_alive) {
    if (!keep_alive) return linger();
    read_next();
  }

  // Answers and closes without reading what is left of the request, which
  // could otherwise be read as a request of its own.
  void refuse(Reply reply, const std::string& why, int status_override = 0) {
    server_.refused_request(status_override ? status_override : reply.status, why, address_);
    auto response = std::make_shared<Response>(response_of(std::move(reply), status_override));
    response->keep_alive(false);
    response->prepare_payload();
    arm(server_.options.body_timeout);
    http::async_write(socket_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, size_t) {
                        if (ec) return self->close();
                        self->linger();
                      });
  }

  // Closing at once with unread input would reset the connection and could
  // destroy the reply in flight; so stop sending, and read and drop what the
  // client still sends for a moment.
  void linger() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    arm(std::chrono::milliseconds(1000));
    drain();
  }
  void drain() {
    socket_.async_read_some(net::buffer(scratch(), scratch_bytes),
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (ec) return self->close();
                              self->drain();
                            });
  }

  HttpServer::State& server_;
  Socket socket_;
  Timer timer_;
  std::string address_;
  bool metrics_only_ = false;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  bool first_ = true;
  bool keep_alive_ = true;
  bool head_ = false;
  static constexpr size_t header_limit = 16 * 1024;
  // Drained input, or the piece of a file being sent: made only when needed, so
  // an idle connection costs a few hundred bytes, not the 64 KiB.
  static constexpr size_t scratch_bytes = 64 * 1024;
  std::unique_ptr<char[]> scratch_;
  char* scratch() {
    if (!scratch_) scratch_ = std::make_unique<char[]>(scratch_bytes);
    return scratch_.get();
  }
};

}  // namespace

void HttpServer::State::accept(tcp::acceptor& from, bool metrics_only) {
  from.async_accept(take_context().get_executor(), [this, &from, metrics_only](beast::error_code ec,
                                                                               Socket socket) {
    auto again = [&] { accept(from, metrics_only); };
    if (ec == net::error::operation_aborted || !from.is_open()) return;
    if (ec) {
      // Out of file descriptors, most likely: give the open connections a moment.
      auto pause =
          std::make_shared<net::steady_timer>(main_context(), std::chrono::milliseconds(50));
      pause->async_wait(
          [this, &from, metrics_only, pause](beast::error_code) { accept(from, metrics_only); });
      return;
    }
    beast::error_code peer_error;
    const auto peer = socket.remote_endpoint(peer_error);
    if (peer_error) return again();
    const std::string address = peer.address().to_string();
    // The operator's metrics stay readable while players fill every place.
    if (auto refusal = metrics_only ? std::nullopt : admit(address)) {
      metrics.refused_connection();
      // Written straight away: a fresh socket's send buffer takes it whole.
      const std::string body =
          dump({{"error", {{"code", errc::too_many_connections}, {"message", *refusal}}}});
      const std::string reply =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nRetry-After: "
          "5\r\nConnection: close\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body;
      socket.non_blocking(true, peer_error);
      socket.write_some(net::buffer(reply), peer_error);
      socket.shutdown(tcp::socket::shutdown_send, peer_error);
      socket.close(peer_error);
    } else {
      std::make_shared<Connection>(*this, std::move(socket), address, metrics_only)->start();
    }
    again();
  });
}

void HttpServer::State::refused_request(int status, const std::string& why,
                                        const std::string& address) {
  metrics.refused_request(status);
  if (!options.json_log) return;
  const std::string text = dump(json{{"time", format_server_time(system_clock_ms())},
                                     {"event", "request refused"},
                                     {"status", status},
                                     {"reason", why},
                                     {"address", address}}) +
                           "\n";
  std::lock_guard lock(log_mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void HttpServer::State::account(const Request& req, const Reply& reply, double ms) {
  const std::string route = route_label(req.path, site != nullptr);
  metrics.record(req.method, route, reply.status, reply.error_code, ms);
  if (!options.json_log) {
    if (!reply.failure.empty()) log_event(reply.failure);
    return;
  }
  char at[32];
  std::snprintf(at, sizeof at, "%.3f", ms);
  json line = {{"time", format_server_time(system_clock_ms())},
               {"method", req.method},
               {"route", route},
               {"path", req.path},
               {"status", reply.status},
               {"ms", std::stod(at)},
               {"address", req.origin.address}};
  if (!reply.error_code.empty()) line["error"] = reply.error_code;
  if (!reply.failure.empty()) line["failure"] = reply.failure;
  const std::string text = dump(line) + "\n";
  std::lock_guard lock(log_mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// With the JSON log every line on standard error is JSON, so a log shipper never
// meets a plain line between the requests.
void HttpServer::State::log_event(const std::string& event) {
  const std::string text =
      options.json_log
          ? dump(json{{"time", format_server_time(system_clock_ms())}, {"event", event}}) + "\n"
          : "decant-backend: " + event + "\n";
  std::lock_guard lock(log_mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string HttpServer::State::metrics_text() {
  std::string out;
  metrics.render(out);
  size_t open = 0;
  {
    std::lock_guard lock(counts_mutex);
    open = connections;
  }
  const StorageStats storage = service.storage_stats();
  auto gauge = [&](const char* name, const char* help, const char* type, auto value) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" +
           name + " " + std::to_string(value) + "\n";
  };
  gauge("decant_open_connections", "Client connections open now.", "gauge", open);
  gauge("decant_connection_limit", "The connection cap in force.", "gauge", connection_cap);
  gauge("decant_worker_queue_depth", "Requests read and waiting for a worker.", "gauge",
        workers->waiting());
  gauge("decant_storage_queue_depth", "Storage calls waiting for the writer or a connection.",
        "gauge", storage.queue_depth);
  gauge("decant_storage_errors_total", "Storage calls that failed on the database's side.",
        "counter", storage.errors);
  gauge("decant_storage_retries_total",
        "Transactions run again after a serialization failure or a deadlock.", "counter",
        storage.retries);
  gauge("decant_storage_transactions_total", "Storage transactions committed.", "counter",
        storage.transactions);
  gauge("decant_storage_batched_calls_total", "Storage calls those commits carried.", "counter",
        storage.batched);
  if (storage.journal_bytes >= 0)
    gauge("decant_storage_journal_bytes", "Size of the SQLite write-ahead log now.", "gauge",
          storage.journal_bytes);
  if (storage.database_bytes >= 0)
    gauge("decant_storage_database_bytes", "Size of the SQLite database file now.", "gauge",
          storage.database_bytes);
  return out;
}

Reply HttpServer::State::handle(Request& req) {
  const bool changes = req.method == "POST";
  if (changes && req.path.rfind("/v1/", 0) == 0 && !is_json(req))
    return error_reply(make_error(errc::unsupported_media_type,
                                  "send the request body as Content-Type: application/json"));
  // Guessing tickets costs a storage read each; an address that keeps
  // failing is refused before its next guess is looked up, except for a
  // ticket seen valid a moment ago (a player behind the same NAT).
  const Rate& failures = service.config().rates.auth_failures_per_address;
  const bool ticketed = req.path.rfind("/v1/", 0) == 0 && req.path != "/v1/health" &&
                        req.path != "/v1/ready" && req.path != "/v1/login";
  const std::string failure_key = "auth failures " + req.origin.address;
  if (ticketed && failures.enabled()) {
    if (auto wait = auth_failures.empty_for(failure_key, failures, system_clock_ms());
        wait && !service.recently_valid(bearer_ticket(req))) {
      Error refused =
          make_error(errc::rate_limited, "too many requests with a bad ticket from your address");
      refused.retry_after_ms = *wait;
      return error_reply(refused);
    }
  }
  Reply reply = route(req);
  if (ticketed && reply.error_code == errc::invalid_ticket)
    auth_failures.take(failure_key, failures, system_clock_ms());
  return reply;
}

Reply HttpServer::State::route(Request& req) {
  const Limits& limits = service.config().limits;
  const std::string& m = req.method;
  const std::string& p = req.path;
  auto is = [&](const char* method, const char* path) { return m == method && p == path; };

  if (is("GET", "/v1/health")) return json_reply(200, {{"status", "ok"}});

  if (is("GET", "/v1/ready")) {
    Status ready = service.ready();
    // Probes come every few seconds: say so when the answer changes, not each time.
    if (was_ready.exchange(ready.ok()) != ready.ok())
      log_event(ready ? std::string("ready again")
                      : "not ready: " + ready.error().code + ": " + ready.error().message);
    if (ready) return json_reply(200, {{"status", "ready"}});
    return json_reply(
        503,
        {{"status", "unavailable"},
         {"error",
          {{"code", errc::unavailable}, {"message", "the database does not take writes now"}}}});
  }

  if (is("POST", "/v1/login")) {
    auto request = parse_login_request(req.body);
    if (!request) return error_reply(request.error());
    return answer(service.login(request.value().custom_id, request.value().create, req.origin),
                  login_json);
  }

  if (is("POST", "/v1/logout"))
    return answer(service.logout(bearer_ticket(req)), [](Done) { return json::object(); });

  if (is("GET", "/v1/inventory"))
    return answer(service.inventory(bearer_ticket(req)), [](const Balances& balances) {
      return json{{"currencies", balances}};
    });

  if (is("POST", "/v1/currency/add") || is("POST", "/v1/currency/subtract")) {
    auto request = parse_currency_request(req.body);
    if (!request) return error_reply(request.error());
    const bool add = p == "/v1/currency/add";
    return answer(service.change_currency(bearer_ticket(req), request.value(), add, req.origin),
                  [&](const CurrencyReceipt& receipt) {
                    return json{{"code", request.value().code},
                                {"balance", receipt.balance},
                                {"requestId", receipt.request_id},
                                {"replayed", receipt.replayed}};
                  });
  }

  if (is("GET", "/v1/user-data")) {
    auto keys = parse_key_list(query_value(req, "keys"), limits);
    if (!keys) return error_reply(keys.error());
    return answer(service.user_data(bearer_ticket(req), keys.value()), [](const StringMap& data) {
      return json{{"data", data}};
    });
  }

  if (is("POST", "/v1/user-data")) {
    auto update = parse_user_data_update(req.body, limits);
    if (!update) return error_reply(update.error());
    return answer(service.update_user_data(bearer_ticket(req), update.value().set,
                                           update.value().remove, req.origin),
                  [](Done) { return json::object(); });
  }

  if (is("GET", "/v1/title-data")) {
    auto keys = parse_key_list(query_value(req, "keys"), limits);
    if (!keys) return error_reply(keys.error());
    return answer(service.title_data(bearer_ticket(req), keys.value()), [](const StringMap& data) {
      return json{{"data", data}};
    });
  }

  if (is("GET", "/v1/time"))
    return answer(service.server_time(bearer_ticket(req)), [](int64_t ms) {
      return json{{"unixMs", ms}, {"time", format_server_time(ms)}};
    });

  if (is("POST", "/v1/events")) {
    auto event = parse_event(req.body);
    if (!event) return error_reply(event.error());
    return answer(service.record_event(bearer_ticket(req), event.value(), req.origin),
                  [](Done) { return json::object(); });
  }

  if (is("POST", "/v1/shop/purchase")) {
    auto request = parse_purchase_request(req.body);
    if (!request) return error_reply(request.error());
    return answer(service.purchase(bearer_ticket(req), request.value(), req.origin),
                  [](const PurchaseReceipt& receipt) {
                    return json{{"balance", receipt.balance},
                                {"replayed", receipt.replayed},
                                {"item", item_json(receipt.item)}};
                  });
  }

  if (is("GET", "/v1/shop/items"))
    return answer(service.items(bearer_ticket(req)), [](const std::vector<OwnedItem>& items) {
      json list = json::array();
      for (const OwnedItem& item : items) list.push_back(item_json(item));
      return json{{"items", list}};
    });

  if (is("GET", "/v1/progress")) return answer(service.progress(bearer_ticket(req)), progress_json);

  if (is("POST", "/v1/progress")) {
    auto record = parse_progress_save(req.body);
    if (!record) return error_reply(record.error());
    return answer(service.save_progress(bearer_ticket(req), record.value(), req.origin),
                  progress_json);
  }

  if (is("POST", "/v1/links/code")) {
    auto kind = parse_code_request(req.body);
    if (!kind) return error_reply(kind.error());
    return answer(service.make_code(bearer_ticket(req), kind.value(), req.origin),
                  [&](const std::string& code) {
                    json out = {{"kind", kind.value()}, {"code", code}};
                    if (kind.value() == code_kind::link)
                      out["expiresInSeconds"] = link_code_lifetime_ms / 1000;
                    return out;
                  });
  }

  if (is("POST", "/v1/links/preview")) {
    auto request = parse_link_request(req.body);
    if (!request) return error_reply(request.error());
    return answer(service.preview_link(bearer_ticket(req), request.value().custom_id,
                                       request.value().code, req.origin),
                  [](const LinkPreview& p) {
                    return json{
                        {"account", {{"level", p.account_level}, {"coins", p.account_coins}}},
                        {"device", {{"level", p.device_level}, {"coins", p.device_coins}}},
                        {"sameAccount", p.same_account}};
                  });
  }

  if (is("POST", "/v1/links/redeem")) {
    auto request = parse_link_request(req.body);
    if (!request) return error_reply(request.error());
    return answer(service.redeem_link(bearer_ticket(req), request.value().custom_id,
                                      request.value().code, req.origin),
                  login_json);
  }

  if (is("GET", "/v1/links"))
    return answer(service.links(bearer_ticket(req)), [](const std::vector<AccountLink>& links) {
      json list = json::array();
      for (const AccountLink& link : links)
        list.push_back({{"customId", link.custom_id}, {"linkedAt", link.linked_ms}});
      return json{{"links", list}};
    });

  if (is("POST", "/v1/links/unlink")) {
    auto custom_id = parse_unlink_request(req.body);
    if (!custom_id) return error_reply(custom_id.error());
    return answer(service.unlink(bearer_ticket(req), custom_id.value(), req.origin),
                  [](Done) { return json::object(); });
  }

  if (site && (m == "GET" || m == "HEAD")) {
    StaticReply file =
        site->resolve(p, header(req, "accept-encoding"), header(req, "if-none-match"));
    if (file.status == 404) return error_reply(make_error(errc::not_found, "no such file"));
    if (file.status == 400)
      return error_reply(make_error(errc::invalid_request, "the path is not allowed"));
    Reply reply;
    reply.status = file.status;
    reply.headers = std::move(file.headers);
    reply.content_type = file.content_type;
    if (file.status == 200) reply.file = std::move(file.file);
    return reply;
  }

  return error_reply(make_error(errc::not_found, "no such route"));
}

HttpServer::HttpServer(Service& service, ServerOptions options)
    : state_(std::make_unique<State>(service, std::move(options))) {}

HttpServer::~HttpServer() {
  stop();
  // Workers may still post replies; they stop before the connections go.
  state_->workers.reset();
}

namespace {

Result<int> listen_on(net::io_context& ioc, tcp::acceptor& acceptor, const std::string& host,
                      int port) {
  const std::string where = host + ":" + std::to_string(port);
  beast::error_code ec;
  tcp::resolver resolver(ioc);
  auto found = resolver.resolve(host, std::to_string(port),
                                tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || found.empty())
    return make_error(errc::unavailable, "cannot bind to " + where + ": " + ec.message());
  const tcp::endpoint endpoint = found.begin()->endpoint();
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor.close();
    return make_error(errc::unavailable, "cannot bind to " + where + ": " + ec.message());
  }
  return int(acceptor.local_endpoint().port());
}

}  // namespace

Result<int> HttpServer::bind() {
  const ServerOptions& o = state_->options;
  // A tenth of the files stays for the database, the web folder's files and
  // the metrics, so a connection past the cap still gets its 503 instead of
  // waiting in the kernel's queue for a file to free.
  const uint64_t files = raise_open_file_limit();
  state_->connection_cap = size_t(std::min<uint64_t>(o.max_connections, files / 10 * 9));
  if (state_->connection_cap < o.max_connections)
    state_->log_event("connections capped at " + std::to_string(state_->connection_cap) + " (not " +
                      std::to_string(o.max_connections) + "): the open-file limit is " +
                      std::to_string(files));
  auto port = listen_on(state_->main_context(), state_->acceptor, o.host, o.port);
  if (!port || o.metrics_port < 0) return port;
  auto metrics =
      listen_on(state_->main_context(), state_->metrics_acceptor, o.metrics_host, o.metrics_port);
  if (!metrics) {
    state_->acceptor.close();
    return make_error(errc::unavailable, "metrics: " + metrics.error().message);
  }
  return port;
}

int HttpServer::metrics_port() const {
  beast::error_code ec;
  if (!state_->metrics_acceptor.is_open()) return -1;
  const auto endpoint = state_->metrics_acceptor.local_endpoint(ec);
  return ec ? -1 : int(endpoint.port());
}

std::string HttpServer::metrics_text() const {
  return state_->metrics_text();
}

void HttpServer::run() {
  State& s = *state_;
  if (!s.acceptor.is_open()) return;
  net::post(s.main_context(), [&s] {
    s.accept(s.acceptor, false);
    if (s.metrics_acceptor.is_open()) s.accept(s.metrics_acceptor, true);
  });
  // The others have nothing to do until a connection comes their way.
  std::vector<net::executor_work_guard<Executor>> keep;
  std::vector<std::thread> threads;
  for (size_t i = 1; i < s.contexts.size(); ++i) {
    net::io_context& context = s.contexts[i];
    keep.push_back(net::make_work_guard(context));
    threads.emplace_back([&context] {
      pthread_setname_np(pthread_self(), "decant-io");
      context.run();
    });
  }
  s.main_context().run();
  for (auto& thread : threads) thread.join();
}

void HttpServer::log(const std::string& event) {
  state_->log_event(event);
}

void HttpServer::stop() {
  if (!state_) return;
  State& s = *state_;
  net::post(s.main_context(), [&s] {
    beast::error_code ignored;
    s.acceptor.close(ignored);
    s.metrics_acceptor.close(ignored);
  });
  for (size_t i = 0; i < s.contexts.size(); ++i) s.contexts[i].stop();
}

}  // namespace backend
