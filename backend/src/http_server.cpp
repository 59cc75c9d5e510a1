// The HTTP+JSON routes over the service core. Client mistakes map to 4xx with
// a JSON error body; storage trouble is logged here and answered with a 500
// that carries no internal detail.
#include "backend/http_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "backend/requests.h"
#include "backend/static_files.h"
#include "backend/time_format.h"

namespace backend {

using nlohmann::json;

namespace {

int status_for(const std::string& code) {
  static const std::map<std::string, int> statuses = {
      {errc::invalid_request, 400},  {errc::invalid_argument, 400}, {errc::unknown_currency, 400},
      {errc::invalid_amount, 400},   {errc::invalid_ticket, 401},   {errc::account_not_found, 404},
      {errc::player_not_found, 404}, {errc::not_found, 404},        {errc::insufficient_funds, 409},
      {errc::balance_overflow, 409}, {errc::limit_exceeded, 409},   {errc::too_large, 413},
  };
  auto it = statuses.find(code);
  return it == statuses.end() ? 500 : it->second;
}

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void send_error(httplib::Response& res, const Error& error) {
  const int status = status_for(error.code);
  if (status >= 500) {
    std::cerr << "decant-backend: " << error.code << ": " << error.message << "\n";
    send_json(
        res, status,
        {{"error",
          {{"code", error.code}, {"message", "the service could not complete the request"}}}});
    return;
  }
  send_json(res, status, {{"error", {{"code", error.code}, {"message", error.message}}}});
}

template <class T, class Render>
void answer(httplib::Response& res, const Result<T>& result, Render render) {
  if (!result) return send_error(res, result.error());
  send_json(res, 200, render(result.value()));
}

std::string bearer_ticket(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return {};
  return header.substr(prefix.size());
}

json profile_json(const Profile& profile) {
  json locations = json::array();
  for (const Location& location : profile.locations)
    locations.push_back({{"countryCode", location.country_code}, {"seenAt", location.seen_ms}});
  return {
      {"playerId", profile.player_id}, {"createdAt", profile.created_ms}, {"locations", locations}};
}

ClientOrigin origin_of(const httplib::Request& req) {
  ClientOrigin origin;
  origin.address = req.remote_addr;
  for (const auto& [name, value] : req.headers) {
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    origin.headers[lower] = value;
  }
  return origin;
}

// The library listens with a backlog of five, so a burst of new connections
// overflows the accept queue and some clients see their connection dropped.
class WideBacklogServer : public httplib::Server {
 public:
  void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }
};

// The web front end's files beside the API, on the same origin, registered last so
// every API route comes first. The length is given up front, so the library neither
// chunks nor compresses again what the build compressed.
void serve_static_files(httplib::Server& server, const std::string& dir) {
  auto site = std::make_shared<const StaticSite>(dir);
  server.Get("/.*", [site](const httplib::Request& req, httplib::Response& res) {
    StaticReply reply = site->resolve(req.path, req.get_header_value("Accept-Encoding"),
                                      req.get_header_value("If-None-Match"));
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.status != 200) return;
    std::shared_ptr<const SiteFile> file = reply.file;
    if (file->size() == 0) return res.set_header("Content-Type", reply.content_type);
    res.set_content_provider(
        size_t(file->size()), reply.content_type,
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
          char buffer[64 * 1024];
          const ssize_t got = file->read(offset, buffer, std::min(length, sizeof buffer));
          return got > 0 && sink.write(buffer, size_t(got));
        });
  });
}

}  // namespace

struct HttpServer::State {
  Service& service;
  ServerOptions options;
  WideBacklogServer server;

  State(Service& s, ServerOptions o) : service(s), options(std::move(o)) {}

  void routes() {
    const Limits& limits = service.config().limits;
    server.set_payload_max_length(limits.request_body_bytes);
    // Small replies on keep-alive connections stall on delayed ACKs without this.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(10000);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(10);
    server.set_write_timeout(10);
    const int threads = options.threads < 1 ? 1 : options.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };

    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
          send_error(res, make_error(errc::internal, "unexpected failure"));
        });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (!res.body.empty()) return;
      const char* code = res.status == 413   ? errc::too_large
                         : res.status == 404 ? errc::not_found
                                             : errc::invalid_request;
      const std::string message = res.status == 413   ? "the request body is too large"
                                  : res.status == 404 ? "no such route"
                                                      : "the request was not understood";
      send_json(res, res.status, {{"error", {{"code", code}, {"message", message}}}});
    });

    server.Get("/v1/health", [](const httplib::Request&, httplib::Response& res) {
      send_json(res, 200, {{"status", "ok"}});
    });

    server.Post("/v1/login", [this](const httplib::Request& req, httplib::Response& res) {
      auto request = parse_login_request(req.body);
      if (!request) return send_error(res, request.error());
      answer(res, service.login(request.value().custom_id, request.value().create, origin_of(req)),
             [](const Login& login) {
               return json{{"ticket", login.ticket},
                           {"ticketExpiresAt", login.ticket_expires_ms},
                           {"created", login.created},
                           {"profile", profile_json(login.profile)}};
             });
    });

    server.Get("/v1/inventory", [this](const httplib::Request& req, httplib::Response& res) {
      answer(res, service.inventory(bearer_ticket(req)), [](const Balances& balances) {
        return json{{"currencies", balances}};
      });
    });

    for (const auto& [path, sign] :
         {std::pair{"/v1/currency/add", 1}, std::pair{"/v1/currency/subtract", -1}}) {
      server.Post(path, [this, sign = sign](const httplib::Request& req, httplib::Response& res) {
        auto request = parse_currency_request(req.body);
        if (!request) return send_error(res, request.error());
        const std::string ticket = bearer_ticket(req);
        const auto& [code, amount] = request.value();
        auto result = sign > 0 ? service.add_currency(ticket, code, amount)
                               : service.subtract_currency(ticket, code, amount);
        answer(res, result, [&](int32_t balance) {
          return json{{"code", code}, {"balance", balance}};
        });
      });
    }

    server.Get("/v1/user-data", [this, &limits](const httplib::Request& req,
                                                httplib::Response& res) {
      auto keys = parse_key_list(req.get_param_value("keys"), limits);
      if (!keys) return send_error(res, keys.error());
      answer(res, service.user_data(bearer_ticket(req), keys.value()), [](const StringMap& data) {
        return json{{"data", data}};
      });
    });

    server.Post("/v1/user-data",
                [this, &limits](const httplib::Request& req, httplib::Response& res) {
                  auto update = parse_user_data_update(req.body, limits);
                  if (!update) return send_error(res, update.error());
                  answer(res,
                         service.update_user_data(bearer_ticket(req), update.value().set,
                                                  update.value().remove),
                         [](Done) { return json::object(); });
                });

    server.Get("/v1/title-data", [this, &limits](const httplib::Request& req,
                                                 httplib::Response& res) {
      auto keys = parse_key_list(req.get_param_value("keys"), limits);
      if (!keys) return send_error(res, keys.error());
      answer(res, service.title_data(bearer_ticket(req), keys.value()), [](const StringMap& data) {
        return json{{"data", data}};
      });
    });

    server.Get("/v1/time", [this](const httplib::Request& req, httplib::Response& res) {
      answer(res, service.server_time(bearer_ticket(req)), [](int64_t ms) {
        return json{{"unixMs", ms}, {"time", format_server_time(ms)}};
      });
    });

    server.Post("/v1/events", [this](const httplib::Request& req, httplib::Response& res) {
      auto event = parse_event(req.body);
      if (!event) return send_error(res, event.error());
      answer(res, service.record_event(bearer_ticket(req), event.value()),
             [](Done) { return json::object(); });
    });

    if (!options.web_dir.empty()) serve_static_files(server, options.web_dir);
  }
};

HttpServer::HttpServer(Service& service, ServerOptions options)
    : state_(std::make_unique<State>(service, std::move(options))) {
  state_->routes();
}

HttpServer::~HttpServer() {
  stop();
}

Result<int> HttpServer::bind() {
  const ServerOptions& o = state_->options;
  if (o.port == 0) {
    const int port = state_->server.bind_to_any_port(o.host);
    if (port < 0) return make_error(errc::unavailable, "cannot bind to " + o.host);
    state_->server.widen_backlog();
    return port;
  }
  if (!state_->server.bind_to_port(o.host, o.port))
    return make_error(errc::unavailable, "cannot bind to " + o.host + ":" + std::to_string(o.port));
  state_->server.widen_backlog();
  return o.port;
}

void HttpServer::run() {
  state_->server.listen_after_bind();
}

void HttpServer::stop() {
  if (state_) state_->server.stop();
}

}  // namespace backend
