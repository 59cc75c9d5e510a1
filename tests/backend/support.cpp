// Test helpers for the backend.
#include "support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#ifndef DECANT_BACKEND_PROGRAM
// This fallback has no directory part. run_backend_program() goes through a shell, which searches
// PATH for it, while BackendProcess uses execv(), which does not and would look in the current
// directory.
#define DECANT_BACKEND_PROGRAM "decant-backend"
#endif

namespace backend_test {

namespace fs = std::filesystem;

int run_backend_program(const std::string& arguments, std::string* output) {
  const std::string command =
      std::string("'") + DECANT_BACKEND_PROGRAM + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
  // pclose() waits for the command and yields its wait status. It comes after reading to end of
  // file, so the child cannot stall on a full pipe.
  const int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempDir::TempDir() {
  // mkdtemp() overwrites the X's in place, so the pattern must be a writable string; afterwards it
  // holds the real name.
  std::string pattern = (fs::temp_directory_path() / "decant-backend-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports failure instead of throwing, which a destructor must not do.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The port in the address stays 0, so bind() lets the kernel choose one and getsockname() reads it
// back. The socket is closed before returning, so nothing reserves the port for the caller.
int free_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

namespace {

// glob() sorts its matches by name, so the last one wins: with 14 and 16 installed, the bin
// directory of 16 is returned. Empty when nothing matches.
std::string find_pg_bin() {
  glob_t found{};
  std::string bin;
  if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
    bin = fs::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
  globfree(&found);
  return bin;
}

}  // namespace

// Each failure sets reason_ and returns early. url_ is assigned last, so a non-empty url_ means
// the server started; available() and the destructor both rely on that.
PgCluster::PgCluster(bool durable) {
  bin_ = find_pg_bin();
  if (bin_.empty()) {
    reason_ = "PostgreSQL server programs are not installed (package postgresql)";
    return;
  }
  std::string pattern = (fs::temp_directory_path() / "decant-pg-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    reason_ = "cannot make a temporary directory";
    return;
  }
  dir_ = pattern;
  // PostgreSQL refuses to run as root, so as root the cluster belongs to the
  // postgres account.
  if (geteuid() == 0 && std::system(("chown postgres " + dir_).c_str()) != 0) {
    reason_ = "cannot hand the cluster directory to the postgres account";
    return;
  }
  const int port = free_loopback_port();
  const std::string log = dir_ + "/server.log";
  // initdb creates the data subdirectory itself, which leaves dir_ free for the logs and the
  // socket. Trust authentication lets the helpers connect without a password.
  if (std::system(run_as_owner(bin_ + "/initdb -D " + dir_ +
                               "/data -A trust -U decant -E UTF8 "
                               "--no-sync >" +
                               dir_ + "/initdb.log 2>&1")
                      .c_str()) != 0) {
    reason_ = "initdb failed; see " + dir_ + "/initdb.log";
    return;
  }
  // port_ and options_ must be set before pg_ctl("start"), which reads options_. The -k option
  // puts the Unix socket in dir_, where sql() and run_tool() look for it with -h.
  port_ = port;
  options_ = "-p " + std::to_string(port) + " -k " + dir_ +
             " -c listen_addresses=127.0.0.1 -c max_connections=200" +
             (durable ? "" : " -c fsync=off -c synchronous_commit=off");
  if (std::system(pg_ctl("start").c_str()) != 0) {
    reason_ = "pg_ctl start failed; see " + log;
    return;
  }
  url_ = "postgresql://decant@127.0.0.1:" + std::to_string(port) + "/postgres";
}

PgCluster::~PgCluster() {
  // An immediate stop skips the shutdown checkpoint, which is fine for data about to be deleted.
  if (!url_.empty())
    std::system(
        run_as_owner(bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate stop >/dev/null 2>&1")
            .c_str());
  // After a failed setup the directory stays, so that the log named in reason_ can still be read.
  if (!dir_.empty() && reason_.empty()) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

// -w makes pg_ctl wait until the server is up, so a zero status means it is ready. options_
// travels inside single quotes and must not contain any.
std::string PgCluster::pg_ctl(const std::string& action) const {
  return run_as_owner(bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -o '" +
                      options_ + "' " + action + " >/dev/null 2>&1");
}

bool PgCluster::restart() const {
  return std::system(pg_ctl("-m fast restart").c_str()) == 0;
}

// The statement is pasted between single quotes, so it must not contain one. As root it also sits
// inside the double quotes of run_as_owner(), where the outer shell expands $ and backticks.
bool PgCluster::sql(const std::string& statement) const {
  return std::system(run_as_owner(bin_ + "/psql -q -h " + dir_ + " -p " + std::to_string(port_) +
                                  " -U decant -d postgres -c '" + statement + "' >/dev/null 2>&1")
                         .c_str()) == 0;
}

// The database name follows the arguments, so these should be options. Error output is mixed into
// the result, but a non-zero exit discards all of it.
std::string PgCluster::run_tool(const std::string& tool, const std::string& arguments) const {
  const std::string command =
      run_as_owner(bin_ + "/" + tool + " -h " + dir_ + " -p " + std::to_string(port_) +
                   " -U decant " + arguments + " postgres 2>&1");
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
  return pclose(pipe) == 0 ? text : std::string();
}

// As root the command becomes one double-quoted word for a second shell, so it must not contain
// double quotes itself. Its redirections then run as postgres, which owns the files they create.
std::string PgCluster::run_as_owner(const std::string& command) const {
  if (geteuid() != 0) return command;
  // From "/": the owner may not enter the directory the test runs in (a checkout
  // under root's 0700 home), and the shell's complaint would join the tool's output.
  return "runuser -u postgres -- sh -c \"cd / && " + command + "\"";
}

TestServer::TestServer(const std::string& db_url, backend::ServiceConfig config,
                       backend::Clock clock, std::unique_ptr<backend::CountryResolver> country,
                       backend::ServerOptions options) {
  auto storage = backend::open_storage(db_url);
  if (!storage) throw std::runtime_error(storage.error().message);
  service_ = std::make_unique<backend::Service>(std::move(storage.value()), std::move(config),
                                                std::move(country), std::move(clock));
  start(std::move(options));
}

TestServer::TestServer(std::unique_ptr<backend::Storage> storage, backend::ServiceConfig config,
                       backend::ServerOptions options)
    : service_(std::make_unique<backend::Service>(std::move(storage), std::move(config))) {
  start(std::move(options));
}

// Overrides the caller's host and port. bind() reports the chosen port before the thread starts,
// so port_ is already valid when the constructor returns, and a failed bind throws with no thread
// left to join.
void TestServer::start(backend::ServerOptions options) {
  options.host = "127.0.0.1";
  options.port = 0;
  server_ = std::make_unique<backend::HttpServer>(*service_, options);
  auto port = server_->bind();
  if (!port) throw std::runtime_error(port.error().message);
  port_ = port.value();
  thread_ = std::thread([this] { server_->run(); });
}

TestServer::~TestServer() {
  // stop() has to come first: join() waits for run() to return, and destroying a thread still
  // joinable would end the program.
  server_->stop();
  thread_.join();
}

Reply TestServer::request(const std::string& method, const std::string& path,
                          const std::string& ticket, const std::string& body) const {
  // A new client for each call, so no connection is shared between requests. Any method other than
  // GET is sent as POST.
  httplib::Client client("127.0.0.1", port_);
  client.set_tcp_nodelay(true);
  httplib::Headers headers;
  if (!ticket.empty()) headers.emplace("Authorization", "Bearer " + ticket);
  auto result = method == "GET" ? client.Get(path, headers)
                                : client.Post(path, headers, body, "application/json");
  // Status 0 means no HTTP reply arrived at all. A body that is not JSON does not throw; it gives
  // a discarded value that callers can test for.
  if (!result) return Reply{0, nullptr};
  return Reply{result->status, nlohmann::json::parse(result->body, nullptr, false)};
}

httplib::Result TestServer::raw(const std::string& method, const std::string& path,
                                const std::string& ticket, const std::string& body,
                                const std::string& content_type) const {
  httplib::Client client("127.0.0.1", port_);
  httplib::Headers headers;
  if (!ticket.empty()) headers.emplace("Authorization", "Bearer " + ticket);
  return method == "GET" ? client.Get(path, headers)
                         : client.Post(path, headers, body, content_type);
}

// The body is checked to be an object before it is indexed, since indexing a string or an array by
// key throws. A missing ticket reads as null and so fails the string test.
std::string TestServer::login(const std::string& custom_id) const {
  Reply reply = request("POST", "/v1/login", "",
                        nlohmann::json{{"customId", custom_id}, {"create", true}}.dump());
  // An empty ticket makes the caller's next request fail loudly.
  if (reply.status != 200 || !reply.body.is_object() || !reply.body["ticket"].is_string())
    return "";
  return reply.body["ticket"];
}

// The local port stays 0, so the kernel picks it and only the source address is fixed. The caller
// owns the returned descriptor and must close it.
int connect_from(const std::string& source, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint64_t raise_open_file_limit() {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  // A process may raise its soft limit up to the hard one without privileges, but no further.
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  return files.rlim_cur;
}

// Starts the child, then polls its log for up to 20 seconds. Without the serving line port_ stays
// 0 and running() is false; on a timeout pid_ is kept, so stop() can still end the child.
BackendProcess::BackendProcess(const std::vector<std::string>& arguments, uint64_t open_files) {
  std::vector<std::string> words = {DECANT_BACKEND_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  for (const char* word : {"--listen", "127.0.0.1:0", "--metrics-listen", "127.0.0.1:0"})
    words.push_back(word);
  const std::string log_path = dir_.path() + "/stderr.log";
  pid_ = fork();
  if (pid_ == 0) {
    // Set after the fork, so the limit applies to the child and leaves the test process alone.
    if (open_files > 0) {
      const rlimit files{rlim_t(open_files), rlim_t(open_files)};
      setrlimit(RLIMIT_NOFILE, &files);
    }
    const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(log, 2);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv() fails. _exit() skips the exit handlers and buffered output
    // inherited from the test process.
    _exit(127);
  }
  // "serving on 127.0.0.1:PORT with ...; metrics on 127.0.0.1:PORT"
  const std::regex serving(
      R"(serving on 127\.0\.0\.1:([0-9]+) .*metrics on 127\.0\.0\.1:([0-9]+))");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    std::smatch found;
    // The matches point into this string, so it must outlive their use. A line with ports 41000
    // and 41001 sets port_ to 41000 and metrics_port_ to 41001.
    const std::string text = log();
    if (std::regex_search(text, found, serving)) {
      port_ = std::stoi(found[1]);
      metrics_port_ = std::stoi(found[2]);
      return;
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // waitpid() has reaped the child, so its number may be reused; clearing pid_ keeps stop()
      // from signalling a stranger.
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Runs before dir_ is destroyed, so the process has ended by the time its log directory is
// removed.
BackendProcess::~BackendProcess() {
  stop();
}

// Reads the whole file anew each time. Empty while the child has not created it yet, which the
// constructor's polling depends on.
std::string BackendProcess::log() const {
  std::ifstream in(dir_.path() + "/stderr.log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int BackendProcess::stop() {
  // Makes a second call harmless, and keeps -1 away from kill(), where it would address every
  // process the caller may signal.
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  bool ended = false;
  // 200 rounds of 50 ms make the 10 seconds of grace.
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = waitpid(pid_, &status, WNOHANG) == pid_;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  port_ = 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace backend_test
