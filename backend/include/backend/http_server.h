// The HTTP+JSON front of the service core: routes, authentication by bearer
// ticket, JSON error bodies and bounded request sizes. Connections are served
// by a few event-driven threads, so idle and slow ones cost memory, not a
// worker; requests run on a separate pool of workers in arrival order.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend/result.h"
#include "backend/service.h"

namespace backend {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0 picks a free port
  // Request workers: how many requests run at once (the database's pace).
  int threads = 32;
  // Static files for a web front end; empty: none.
  std::string web_dir;
  // Threads that read and write the connections; 0: two.
  int io_threads = 0;

  // From a request's first byte to the end of its headers.
  std::chrono::milliseconds header_timeout{5000};
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idle_timeout{60000};
  // For the body once the headers are in, and for sending a reply.
  std::chrono::milliseconds body_timeout{10000};
  size_t max_connections = 20000;
  // Many players may share an address (a carrier's NAT); a trusted proxy is not capped.
  size_t max_connections_per_address = 256;
  // Peers whose X-Forwarded-For names the real client: its address is the one
  // rate-limited and written in the ledger.
  std::vector<std::string> trusted_proxies;

  // A second address that serves only GET /metrics (Prometheus text). The
  // counters tell who plays and how much, so they stay off the public address;
  // port -1: no metrics listener.
  std::string metrics_host = "127.0.0.1";
  int metrics_port = -1;
  // One JSON line per request on stderr.
  bool json_log = false;
};

class HttpServer {
 public:
  HttpServer(Service& service, ServerOptions options);
  ~HttpServer();

  // Binds the socket; returns the port (useful with port 0). Also raises the
  // process's open-file limit to its hard limit, since every connection is a file.
  Result<int> bind();
  // The metrics listener's port once bound; -1 without one.
  int metrics_port() const;
  // The Prometheus text the metrics listener serves.
  std::string metrics_text() const;
  // Serves until stop(); call bind() first.
  void run();
  // Safe from any thread (or a signal-watching thread).
  void stop();
  // One line on standard error, in the request log's form (JSON with --log-format
  // json), so the operator's log holds one kind of line.
  void log(const std::string& event);

  struct State;  // the implementation's; named here only so its parts can reach it

 private:
  std::unique_ptr<State> state_;
};

}  // namespace backend
