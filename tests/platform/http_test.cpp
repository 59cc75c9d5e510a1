// HTTP GET: the real client against a local server (answers, refusals, timeouts), and
// the double. Both deliver replies only through the main thread's queue.
#include <httplib.h>

#include <gtest/gtest.h>
#include <chrono>
#include <thread>

#include "engine/main_thread.h"
#include "engine/platform/http.h"

using namespace std::chrono_literals;

namespace {

// Drains the main-thread queue until the reply arrives or a few seconds pass.
void wait_for(const bool& done) {
  // Eight seconds is longer than the longest timeout passed below (5000ms), so a request that runs
  // to its limit can still be collected. The loop ends silently when time runs out, which is why
  // the caller asserts on its flag afterwards.
  auto deadline = std::chrono::steady_clock::now() + 8s;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    // Callbacks run inside drain(), on the thread that reads `done`, so a plain bool is enough
    // here.
    engine::main_thread::drain();
    std::this_thread::sleep_for(2ms);
  }
}

class LocalServer {
 public:
  LocalServer() {
    server_.Get("/ok", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content("hello " + request.get_param_value("who"), "text/plain");
    });
    server_.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
      std::this_thread::sleep_for(1500ms);
      response.set_content("late", "text/plain");
    });
    // Binding comes before the thread starts, so port_ is already set when url() is first called.
    // The constructor then waits for the server to run, so a test's first request can't arrive too
    // early.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~LocalServer() {
    // stop() makes listen_after_bind() return, and without that join() would block forever. The
    // join is needed because destroying a joinable std::thread ends the process.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace

TEST(NetworkHttpClient, AnswersRefusalsAndTimeoutsArriveOnTheMainThread) {
  LocalServer server;
  engine::NetworkHttpClient client;
  struct Case {
    std::string url;
    std::chrono::milliseconds timeout;
    int status;
    bool ok;
  };
  // Status 0 stands for no HTTP answer at all: a timeout, a refused connection or an unsupported
  // scheme. A 404 is a real answer, so it keeps its status while ok() is false.
  const Case cases[] = {
      {server.url("/ok?who=decant"), 5000ms, 200, true},
      {server.url("/missing"), 5000ms, 404, false},
      {server.url("/slow"), 300ms, 0, false},
      {"http://127.0.0.1:1/", 1000ms, 0, false},  // nothing listens there
      {"ftp://example.com/", 1000ms, 0, false},
  };
  const auto main_id = std::this_thread::get_id();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    bool done = false;
    engine::HttpResponse got;
    std::thread::id ran_on;
    auto start = std::chrono::steady_clock::now();
    client.get(c.url, c.timeout, [&](const engine::HttpResponse& response) {
      got = response;
      ran_on = std::this_thread::get_id();
      done = true;
    });
    wait_for(done);
    ASSERT_TRUE(done);
    EXPECT_EQ(ran_on, main_id);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(got.body, "hello decant");
    }
    if (c.status == 0) {
      EXPECT_FALSE(got.error.empty());
    }
    // /slow answers after 1500ms, so a client that ignored its 300ms timeout and waited for "late"
    // would miss this 1400ms limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1400ms);  // the timeout held
  }
}

TEST(NetworkHttpClient, DestroyingWithRequestsInFlightJoinsCleanly) {
  LocalServer server;
  {
    // The inner scope destroys the client while the server is still up and /slow is still
    // sleeping, so shutdown meets unfinished requests. The null callback must be accepted too.
    engine::NetworkHttpClient client(1);
    for (int i = 0; i < 3; ++i) client.get(server.url("/slow"), 200ms, nullptr);
  }
  engine::main_thread::drain();  // any reply posted before shutdown runs harmlessly
  SUCCEED();
}

TEST(FakeHttpClient, AnswersFromItsTableOrNetworkDown) {
  engine::FakeHttpClient http;
  http.set_response("http://probe/", {200, "up", ""});
  std::vector<engine::HttpResponse> replies;
  auto record = [&](const engine::HttpResponse& r) { replies.push_back(r); };
  http.get("http://probe/", 5000ms, record);
  http.get("http://other/", 5000ms, record);
  // The network goes down after two requests are queued but before they are drained. replies[0]
  // must still be "up", so the outcome is settled when get() is called, not when the reply is
  // delivered.
  http.set_network_up(false);
  http.get("http://probe/", 5000ms, record);
  EXPECT_TRUE(replies.empty());  // nothing before the frame's drain
  engine::main_thread::drain();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_TRUE(replies[0].ok());
  EXPECT_EQ(replies[0].body, "up");
  EXPECT_EQ(replies[1].status, 404);
  EXPECT_FALSE(replies[2].ok());
  EXPECT_EQ(replies[2].error, "network down");
  EXPECT_EQ(http.calls.size(), 3u);
}
