// HTTP GET with a timeout, answered on the main thread: requests run on worker threads
// and their replies are posted through engine::main_thread, so a callback runs during
// a later frame's drain and never concurrently with game code.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine {

struct HttpResponse {
  int status = 0;  // 0 when no response arrived
  std::string body;
  std::string error;  // empty when a response arrived; otherwise why not ("timeout", ...)
  bool ok() const { return error.empty() && status >= 200 && status < 300; }
};

using HttpCallback = std::function<void(const HttpResponse&)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  static constexpr std::chrono::milliseconds default_timeout{5000};
  // `done` runs exactly once on the main thread, unless the client is destroyed first.
  virtual void get(const std::string& url, std::chrono::milliseconds timeout,
                   HttpCallback done) = 0;
};

// The real client (http:// and https://) on a small pool of worker threads. Destroying
// it drops queued requests and waits for the ones in flight, which their timeout bounds.
class NetworkHttpClient final : public HttpClient {
 public:
  explicit NetworkHttpClient(int workers = 2);
  ~NetworkHttpClient() override;
  void get(const std::string& url, std::chrono::milliseconds timeout, HttpCallback done) override;

 private:
  struct Request {
    std::string url;
    std::chrono::milliseconds timeout;
    HttpCallback done;
  };
  void work();

  int worker_count_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request> queue_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

// Answers from a table, or with "network down" for everything. Replies are posted to the
// main thread like the real client's, so code under test sees the same ordering.
class FakeHttpClient final : public HttpClient {
 public:
  void get(const std::string& url, std::chrono::milliseconds timeout, HttpCallback done) override;

  void set_network_up(bool up) { network_up_ = up; }
  bool network_up() const { return network_up_; }
  void set_response(const std::string& url, HttpResponse response) {
    table_[url] = std::move(response);
  }
  // For addresses not in the table while the network is up; 404 unless set.
  void set_default_response(HttpResponse response) { default_ = std::move(response); }

  struct Call {
    std::string url;
    std::chrono::milliseconds timeout;
  };
  std::vector<Call> calls;

 private:
  bool network_up_ = true;
  std::map<std::string, HttpResponse> table_;
  HttpResponse default_{404, "", ""};
};

}  // namespace engine
