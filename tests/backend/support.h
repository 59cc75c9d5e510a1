// Test helpers for the backend: temporary directories, a throwaway PostgreSQL
// cluster, and the HTTP server on an ephemeral loopback port.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/http_server.h"
#include "backend/service.h"

namespace backend_test {

// Runs the decant-backend program with these arguments (shell words); its
// exit status, with what it printed on both streams in `output`.
int run_backend_program(const std::string& arguments, std::string* output = nullptr);

// A loopback port nobody listens on at the moment.
int free_loopback_port();

// A blocking TCP connection from `source` (any 127.x.y.z is this machine) to the
// server on 127.0.0.1:`port`; -1 when it cannot be made.
int connect_from(const std::string& source, int port);

// Raises this process's open-file limit to its hard limit and returns it.
uint64_t raise_open_file_limit();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A private PostgreSQL server in a temporary directory, stopped and removed at
// the end. When the server programs are absent, available() is false and
// skip_reason() says why.
class PgCluster {
 public:
  // durable: fsync and synchronous commit on, as in production (slower to run).
  explicit PgCluster(bool durable = false);
  ~PgCluster();
  bool available() const { return !url_.empty(); }
  const std::string& url() const { return url_; }
  const std::string& skip_reason() const { return reason_; }

  // Stops the server (dropping every connection) and starts it again on the same port.
  bool restart() const;
  // Runs one SQL statement as the cluster's superuser.
  bool sql(const std::string& statement) const;
  // Runs one of the server's client programs (pgbench, psql) against the
  // cluster's postgres database with these arguments; what it printed, or
  // nothing when it failed.
  std::string run_tool(const std::string& tool, const std::string& arguments) const;

 private:
  std::string run_as_owner(const std::string& command) const;
  std::string pg_ctl(const std::string& action) const;
  std::string dir_, bin_, url_, reason_, options_;
  int port_ = 0;
};

// decant-backend as a process of its own, as an operator runs it: these
// arguments, then a listener and a metrics listener on free loopback ports;
// with `open_files`, that open-file limit (soft and hard). Its standard error
// goes to a file, readable with log(). Stopped with SIGTERM when it goes.
class BackendProcess {
 public:
  explicit BackendProcess(const std::vector<std::string>& arguments, uint64_t open_files = 0);
  ~BackendProcess();
  BackendProcess(const BackendProcess&) = delete;
  BackendProcess& operator=(const BackendProcess&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  int metrics_port() const { return metrics_port_; }
  int pid() const { return pid_; }
  std::string log() const;
  // SIGTERM, then waits (SIGKILL after 10 s); the exit status, or -1 when it
  // did not exit by itself.
  int stop();

 private:
  TempDir dir_;
  int pid_ = -1;
  int port_ = 0, metrics_port_ = 0;
};

// A settable clock for ticket expiry.
struct FakeClock {
  std::shared_ptr<std::atomic<int64_t>> now =
      std::make_shared<std::atomic<int64_t>>(1'700'000'000'000);
  backend::Clock clock() const {
    auto shared = now;
    return [shared] { return shared->load(); };
  }
};

struct Reply {
  int status = 0;
  nlohmann::json body;
};

class TestServer {
 public:
  TestServer(const std::string& db_url, backend::ServiceConfig config = {},
             backend::Clock clock = backend::system_clock_ms,
             std::unique_ptr<backend::CountryResolver> country = nullptr,
             backend::ServerOptions options = {});
  // On a storage opened by the caller.
  TestServer(std::unique_ptr<backend::Storage> storage, backend::ServiceConfig config,
             backend::ServerOptions options);
  ~TestServer();

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // -1 unless the options asked for a metrics listener.
  int metrics_port() const { return server_->metrics_port(); }
  backend::Service& service() { return *service_; }

  Reply request(const std::string& method, const std::string& path, const std::string& ticket = "",
                const std::string& body = "") const;
  // Logs in (creating the account) and returns the ticket.
  std::string login(const std::string& custom_id) const;
  // The reply's headers too, with any content type.
  httplib::Result raw(const std::string& method, const std::string& path, const std::string& ticket,
                      const std::string& body, const std::string& content_type) const;

 private:
  void start(backend::ServerOptions options);

  std::unique_ptr<backend::Service> service_;
  std::unique_ptr<backend::HttpServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace backend_test
