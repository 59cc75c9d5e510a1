// The HTTP+JSON front of the service core: routes, authentication by bearer
// ticket, JSON error bodies and bounded request sizes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "backend/result.h"
#include "backend/service.h"

namespace backend {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0 picks a free port
  // Each keep-alive connection holds a worker while open.
  int threads = 128;
  // Static files for a web front end; empty: none.
  std::string web_dir;
};

class HttpServer {
 public:
  HttpServer(Service& service, ServerOptions options);
  ~HttpServer();

  // Binds the socket; returns the port (useful with port 0).
  Result<int> bind();
  // Serves until stop(); call bind() first.
  void run();
  // Safe from any thread (or a signal-watching thread).
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace backend
