// HTTP GET on worker threads with cpp-httplib, and the table-driven double.
#include "engine/platform/http.h"

#include <httplib.h>

#include <optional>

#include "engine/log.h"
#include "engine/main_thread.h"

namespace engine {
namespace {

// The two halves are kept apart because the client is built from the origin and the request takes
// only the target.
struct ParsedUrl {
  std::string origin;  // scheme://host[:port]
  std::string target;  // path and query, at least "/"
};

std::optional<ParsedUrl> parse_url(const std::string& url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  std::string scheme = url.substr(0, scheme_end);
  // The comparison is case-sensitive, so an uppercase scheme is refused.
  if (scheme != "http" && scheme != "https") return std::nullopt;
  size_t host_start = scheme_end + 3;
  size_t host_end = url.find_first_of("/?#", host_start);
  if (host_end == std::string::npos) host_end = url.size();
  if (host_end == host_start) return std::nullopt;
  ParsedUrl parsed{url.substr(0, host_end), url.substr(host_end)};
  // The fragment is meant for the caller's side and is not sent to a server.
  if (size_t hash = parsed.target.find('#'); hash != std::string::npos) parsed.target.resize(hash);
  // A query may follow the host directly: a target of "?q=1" becomes "/?q=1", and an empty one
  // becomes "/".
  if (parsed.target.empty() || parsed.target[0] != '/') parsed.target.insert(0, "/");
  return parsed;
}

// Blocks the calling thread. Status 0 with an error text means no response arrived; a reply such
// as 404 counts as a response and leaves error empty.
HttpResponse fetch(const std::string& url, std::chrono::milliseconds timeout) {
  auto parsed = parse_url(url);
  if (!parsed) return HttpResponse{0, "", "not an http or https address"};
  httplib::Client client(parsed->origin);
  if (!client.is_valid()) return HttpResponse{0, "", "cannot use this address"};
  // The timeout is split into whole seconds and the remaining microseconds: 1500 ms becomes 1 and
  // 500000. It applies to connecting, reading and writing separately, so a request can take longer
  // in total.
  auto seconds = static_cast<time_t>(timeout.count() / 1000);
  auto micros = static_cast<time_t>(timeout.count() % 1000 * 1000);
  client.set_connection_timeout(seconds, micros);
  client.set_read_timeout(seconds, micros);
  client.set_write_timeout(seconds, micros);
  client.set_follow_location(true);
  auto result = client.Get(parsed->target);
  if (!result) return HttpResponse{0, "", httplib::to_string(result.error())};
  return HttpResponse{result->status, result->body, ""};
}

}  // namespace

NetworkHttpClient::NetworkHttpClient(int workers) : worker_count_(workers < 1 ? 1 : workers) {}

// Queued requests are dropped and their callbacks never run. A request already under way is
// finished first, so this can block until it completes or times out.
NetworkHttpClient::~NetworkHttpClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  // Joined without the lock, since a waking worker needs the mutex to see stopping_.
  for (auto& worker : workers_) worker.join();
}

void NetworkHttpClient::get(const std::string& url, std::chrono::milliseconds timeout,
                            HttpCallback done) {
  {
    std::lock_guard lock(mutex_);
    // Once shutdown has begun the request is ignored and done is not called.
    if (stopping_) return;
    queue_.push_back(Request{url, timeout, std::move(done)});
    // Workers start on first use so programs that never fetch start no threads.
    if (static_cast<int>(workers_.size()) < worker_count_)
      workers_.emplace_back([this] { work(); });
  }
  wake_.notify_one();
}

void NetworkHttpClient::work() {
  for (;;) {
    Request request;
    {
      std::unique_lock lock(mutex_);
      // The predicate is tested under the lock before sleeping, so a request or stop signalled
      // just before the wait is not missed.
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      request = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs outside the lock, so a slow server holds up neither get nor the other workers.
    HttpResponse response = fetch(request.url, request.timeout);
    // The query may carry keys, so the log names the address without it.
    if (!response.error.empty())
      log::info("GET " + request.url.substr(0, request.url.find('?')) +
                " failed: " + response.error);
    // The callback is handed to the main thread queue and runs in drain, not on this worker. It
    // holds its own copy of the response and does not touch the client, which may be gone by then.
    main_thread::post([done = std::move(request.done), response = std::move(response)] {
      if (done) done(response);
    });
  }
}

// Every call is recorded, even with the network down. That state overrides the table, which
// matches the exact address; other addresses get the default response.
void FakeHttpClient::get(const std::string& url, std::chrono::milliseconds timeout,
                         HttpCallback done) {
  calls.push_back({url, timeout});
  HttpResponse response;
  if (!network_up_) {
    response.error = "network down";
  } else if (auto it = table_.find(url); it != table_.end()) {
    response = it->second;
  } else {
    response = default_;
  }
  // Delivered through the queue like the real client, so a test must drain before it sees the
  // result.
  main_thread::post([done = std::move(done), response = std::move(response)] {
    if (done) done(response);
  });
}

}  // namespace engine
