// The player operations as HTTP+JSON requests; the mirror of http_server.cpp.
#include "backend/http_player_api.h"

#include "backend/json_read.h"

#include <httplib.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace backend {

using nlohmann::json;

namespace {

using json_read::integer_of;
using json_read::object_of;
using json_read::text_of;

// Methods build a path and a JSON body, send them through call(), and copy the fields they need
// out of the reply. Errors from call() are passed on unchanged. Optional fields and lists may be
// missing from a reply, but one without its essential value, such as a ticket or a balance, is
// reported as unavailable. Calls block until the answer or a timeout.
class HttpPlayerApi : public PlayerApi {
 public:
  // The timeout applies to connecting, reading and writing separately, so a whole call can last
  // longer than one timeout.
  HttpPlayerApi(const std::string& base_url, std::chrono::milliseconds timeout)
      : client_(base_url) {
    // Keeps the connection open between requests, which saves a new handshake for each call.
    client_.set_keep_alive(true);
    // Turns off Nagle's algorithm, so a small request is not held back while an earlier packet
    // awaits its acknowledgement.
    client_.set_tcp_nodelay(true);
    client_.set_connection_timeout(timeout);
    client_.set_read_timeout(timeout);
    client_.set_write_timeout(timeout);
  }

  // The empty ticket makes call() leave out the Authorization header.
  Result<Login> login(std::string_view custom_id, bool create) override {
    return login_of(
        call("POST", "/v1/login", {}, json{{"customId", custom_id}, {"create", create}}));
  }

  // Shared by login() and redeem_link(), whose replies have the same form. It takes the whole
  // Result so that a failed call passes straight through.
  static Result<Login> login_of(const Result<json>& reply) {
    if (!reply) return reply.error();
    const json& body = reply.value();
    Login login;
    login.ticket = text_of(body, "ticket");
    login.ticket_expires_ms = integer_of(body, "ticketExpiresAt");
    // contains() must come first, since operator[] on a const object with a missing key is
    // undefined. The type test keeps get<bool>() from throwing, so anything but a true boolean
    // means false.
    login.created =
        body.contains("created") && body["created"].is_boolean() && body["created"].get<bool>();
    const json& profile = object_of(body, "profile");
    login.profile.player_id = text_of(profile, "playerId");
    login.profile.created_ms = integer_of(profile, "createdAt");
    // A missing list leaves locations empty, and elements that are not objects are skipped.
    if (profile.contains("locations") && profile["locations"].is_array())
      for (const json& location : profile["locations"])
        if (location.is_object())
          login.profile.locations.push_back(
              Location{text_of(location, "countryCode"), integer_of(location, "seenAt")});
    // Later calls cannot be made without a ticket, so a 200 reply lacking one is a failure.
    if (login.ticket.empty()) return make_error(errc::unavailable, "the server sent no ticket");
    return login;
  }

  Status logout(std::string_view ticket) override {
    // Sends "{}" as the body; the default body of call() would be written as "null".
    auto reply = call("POST", "/v1/logout", ticket, json::object());
    if (!reply) return reply.error();
    return Done{};
  }

  Result<Balances> inventory(std::string_view ticket) override {
    auto reply = call("GET", "/v1/inventory", ticket);
    if (!reply) return reply.error();
    Balances out;
    const json& currencies = object_of(reply.value(), "currencies");
    // Entries that are not whole numbers are skipped, so one odd value does not lose the other
    // balances.
    for (auto it = currencies.begin(); it != currencies.end(); ++it)
      if (it.value().is_number_integer()) out[it.key()] = it.value().get<int32_t>();
    return out;
  }

  using PlayerApi::add_currency;
  using PlayerApi::subtract_currency;

  Result<CurrencyReceipt> add_currency(std::string_view ticket,
                                       const CurrencyRequest& request) override {
    return change("/v1/currency/add", ticket, request);
  }
  Result<CurrencyReceipt> subtract_currency(std::string_view ticket,
                                            const CurrencyRequest& request) override {
    return change("/v1/currency/subtract", ticket, request);
  }

  Result<StringMap> user_data(std::string_view ticket,
                              const std::vector<std::string>& keys) override {
    return string_map("/v1/user-data", ticket, keys);
  }

  Status update_user_data(std::string_view ticket, const StringMap& set,
                          const std::vector<std::string>& remove) override {
    // Empty parts are left out of the body, so a request that only sets entries carries no
    // "remove" member.
    json body = json::object();
    if (!set.empty()) body["data"] = set;
    if (!remove.empty()) body["remove"] = remove;
    auto reply = call("POST", "/v1/user-data", ticket, body);
    if (!reply) return reply.error();
    return Done{};
  }

  Result<StringMap> title_data(std::string_view ticket,
                               const std::vector<std::string>& keys) override {
    return string_map("/v1/title-data", ticket, keys);
  }

  Result<int64_t> server_time(std::string_view ticket) override {
    auto reply = call("GET", "/v1/time", ticket);
    if (!reply) return reply.error();
    // A missing time is an error, because a default of 0 would pass for a real moment in 1970.
    if (!reply.value().contains("unixMs") || !reply.value()["unixMs"].is_number_integer())
      return make_error(errc::unavailable, "the server sent no time");
    return reply.value()["unixMs"].get<int64_t>();
  }

  Status record_event(std::string_view ticket, const EventInput& event) override {
    // The parse does not throw on bad text. Valid JSON is nested as a value, so the payload
    // {"a":1} arrives as an object and not as a quoted string.
    json payload = json::parse(event.payload, nullptr, false);
    if (payload.is_discarded()) payload = event.payload;  // not JSON: send it as text
    auto reply = call("POST", "/v1/events", ticket,
                      json{{"service", event.service},
                           {"event", event.event},
                           {"time", event.time},
                           {"payload", payload}});
    if (!reply) return reply.error();
    return Done{};
  }

  // The idempotency key is always part of the body, unlike in change(), where an empty one is left
  // out.
  Result<PurchaseReceipt> purchase(std::string_view ticket,
                                   const PurchaseRequest& request) override {
    auto reply = call("POST", "/v1/shop/purchase", ticket,
                      json{{"kind", request.kind},
                           {"index", request.index},
                           {"idempotencyKey", request.idempotency_key}});
    if (!reply) return reply.error();
    const json& answer = reply.value();
    // The balance is checked before use because a receipt without it would report a wrong amount.
    // "replayed" is optional and counts as false when absent.
    if (!answer.contains("balance") || !answer["balance"].is_number_integer())
      return make_error(errc::unavailable, "the server sent no balance");
    return PurchaseReceipt{answer["balance"].get<int32_t>(),
                           answer.contains("replayed") && answer["replayed"].is_boolean() &&
                               answer["replayed"].get<bool>(),
                           item_of(object_of(answer, "item"))};
  }

  Result<std::vector<OwnedItem>> items(std::string_view ticket) override {
    auto reply = call("GET", "/v1/shop/items", ticket);
    if (!reply) return reply.error();
    std::vector<OwnedItem> out;
    auto list = reply.value().find("items");
    // A reply without an items array gives an empty list, not an error.
    if (list != reply.value().end() && list->is_array())
      for (const json& item : *list)
        if (item.is_object()) out.push_back(item_of(item));
    return out;
  }

  Result<ProgressRecord> progress(std::string_view ticket) override {
    return progress_of(call("GET", "/v1/progress", ticket));
  }

  Result<ProgressRecord> save_progress(std::string_view ticket, std::string_view record) override {
    // Parsing here refuses malformed text before anything is sent, and lets the record travel as
    // nested JSON instead of an escaped string.
    json parsed = json::parse(record, nullptr, false);
    if (parsed.is_discarded())
      return make_error(errc::invalid_argument, "the progress record is not JSON");
    return progress_of(call("POST", "/v1/progress", ticket, json{{"record", parsed}}));
  }

  Result<std::string> make_code(std::string_view ticket, std::string_view kind) override {
    auto reply = call("POST", "/v1/links/code", ticket, json{{"kind", kind}});
    if (!reply) return reply.error();
    std::string code = text_of(reply.value(), "code");
    // An empty code would be useless to the player, so it is reported as a failure.
    if (code.empty()) return make_error(errc::unavailable, "the server sent no code");
    return code;
  }

  Result<LinkPreview> preview_link(std::string_view ticket, std::string_view custom_id,
                                   std::string_view code) override {
    auto reply =
        call("POST", "/v1/links/preview", ticket, json{{"customId", custom_id}, {"code", code}});
    if (!reply) return reply.error();
    // Both references point into reply, which has to stay alive until the fields are copied.
    const json& account = object_of(reply.value(), "account");
    const json& device = object_of(reply.value(), "device");
    LinkPreview out;
    out.account_level = int32_t(integer_of(account, "level"));
    out.account_coins = int32_t(integer_of(account, "coins"));
    out.device_level = int32_t(integer_of(device, "level"));
    out.device_coins = int32_t(integer_of(device, "coins"));
    auto same = reply.value().find("sameAccount");
    // True only for an actual JSON true; a missing or differently typed member means the accounts
    // are not reported as the same.
    out.same_account = same != reply.value().end() && same->is_boolean() && same->get<bool>();
    return out;
  }

  // The reply is a full login, so its ticket has to replace the one sent here. QueuedClient does
  // this in logged_in_as().
  Result<Login> redeem_link(std::string_view ticket, std::string_view custom_id,
                            std::string_view code) override {
    return login_of(
        call("POST", "/v1/links/redeem", ticket, json{{"customId", custom_id}, {"code", code}}));
  }

  Result<std::vector<AccountLink>> links(std::string_view ticket) override {
    auto reply = call("GET", "/v1/links", ticket);
    if (!reply) return reply.error();
    std::vector<AccountLink> out;
    auto list = reply.value().find("links");
    // As with items(), a missing list means no links, and elements that are not objects are
    // skipped.
    if (list != reply.value().end() && list->is_array())
      for (const json& link : *list)
        if (link.is_object())
          out.push_back(AccountLink{text_of(link, "customId"), integer_of(link, "linkedAt")});
    return out;
  }

  Status unlink(std::string_view ticket, std::string_view custom_id) override {
    auto reply = call("POST", "/v1/links/unlink", ticket, json{{"customId", custom_id}});
    if (!reply) return reply.error();
    return Done{};
  }

 private:
  // Reads the same item form for purchase() and items().
  static OwnedItem item_of(const json& item) {
    // Values are matched to fields by position, so this order must follow the declaration of
    // OwnedItem.
    return OwnedItem{text_of(item, "kind"),     int32_t(integer_of(item, "index")),
                     integer_of(item, "price"), text_of(item, "code"),
                     integer_of(item, "at"),    text_of(item, "requestId")};
  }

  // Shared by progress() and save_progress(), so both return the version and record that the
  // server reports. The record goes back to text, with invalid UTF-8 replaced because a strict
  // dump would throw.
  static Result<ProgressRecord> progress_of(const Result<json>& reply) {
    if (!reply) return reply.error();
    const json& record = object_of(reply.value(), "record");
    return ProgressRecord{integer_of(reply.value(), "version"),
                          record.dump(-1, ' ', false, json::error_handler_t::replace)};
  }

  // The path alone decides between adding and subtracting; the amount is sent as given in both
  // cases.
  Result<CurrencyReceipt> change(const char* path, std::string_view ticket,
                                 const CurrencyRequest& request) {
    json body = {{"code", request.code}, {"amount", request.amount}};
    // An empty key or reason is left out, so the server sees it as absent and not as an empty
    // string.
    if (!request.idempotency_key.empty()) body["idempotencyKey"] = request.idempotency_key;
    if (!request.reason.empty()) body["reason"] = request.reason;
    auto reply = call("POST", path, ticket, body);
    if (!reply) return reply.error();
    const json& answer = reply.value();
    // A 200 reply without a whole-number balance is still a failure, as the receipt could not
    // state the result.
    if (!answer.contains("balance") || !answer["balance"].is_number_integer())
      return make_error(errc::unavailable, "the server sent no balance");
    return CurrencyReceipt{answer["balance"].get<int32_t>(),
                           answer.contains("replayed") && answer["replayed"].is_boolean() &&
                               answer["replayed"].get<bool>(),
                           text_of(answer, "requestId")};
  }

  // The keys are joined with commas and then encoded as one parameter: keys a and b give the list
  // "a,b". With no keys the parameter is left out altogether.
  Result<StringMap> string_map(const char* path, std::string_view ticket,
                               const std::vector<std::string>& keys) {
    std::string query = path;
    if (!keys.empty()) {
      std::string list;
      for (const std::string& key : keys) list += (list.empty() ? "" : ",") + key;
      query += "?keys=" + httplib::detail::encode_query_param(list);
    }
    auto reply = call("GET", query, ticket);
    if (!reply) return reply.error();
    StringMap out;
    const json& data = object_of(reply.value(), "data");
    // Values that are not strings are skipped, since get<std::string>() would throw on them.
    for (auto it = data.begin(); it != data.end(); ++it)
      if (it.value().is_string()) out[it.key()] = it.value().get<std::string>();
    return out;
  }

  // One request; a reply that is not a JSON object is reported, never thrown.
  Result<json> call(const char* method, const std::string& path, std::string_view ticket,
                    const json& body = nullptr) {
    // "GET" is the one method name compared; any other is sent as a POST. The body is ignored for
    // a GET.
    httplib::Headers headers;
    if (!ticket.empty()) headers.emplace("Authorization", "Bearer " + std::string(ticket));
    // Invalid UTF-8 in the body is replaced when it is written out, because a strict dump would
    // throw before sending.
    httplib::Result result =
        std::string_view(method) == "GET"
            ? client_.Get(path, headers)
            : client_.Post(path, headers, body.dump(-1, ' ', false, json::error_handler_t::replace),
                           "application/json");
    // No HTTP response arrived at all, for instance after a refused connection or a timeout, so
    // there is no status to report.
    if (!result)
      return make_error(errc::unavailable,
                        "the backend cannot be reached: " + httplib::to_string(result.error()));
    // With exceptions off, bad text gives a discarded value, which is not an object. An HTML error
    // page from a proxy therefore ends here, and the message keeps its status, such as 502.
    json reply = json::parse(result->body, nullptr, false);
    if (!reply.is_object())
      return make_error(
          errc::unavailable,
          "the backend answered " + std::to_string(result->status) + " without a JSON body");
    // Only 200 counts as success; even another 2xx status is turned into an error.
    if (result->status != 200) {
      const json& error = object_of(reply, "error");
      // The server's own code is kept when it sends one. QueuedClient::run() relies on this, as it
      // compares the code with invalid_ticket to end the session.
      Error out{text_of(error, "code", errc::unavailable),
                text_of(error, "message", "the backend answered " + std::to_string(result->status)),
                integer_of(error, "retryAfterMs")};
      // The delay in the body takes precedence. The header counts seconds, so "3" becomes 3000 ms;
      // its date form does not start with a digit, so atoll() gives 0 and no delay is set.
      if (out.retry_after_ms <= 0 && result->has_header("Retry-After"))
        out.retry_after_ms = std::atoll(result->get_header_value("Retry-After").c_str()) * 1000;
      return out;
    }
    return reply;
  }

  // Holds the connection that keep-alive reuses from one call to the next.
  httplib::Client client_;
};

}  // namespace

std::unique_ptr<PlayerApi> make_http_player_api(const std::string& base_url,
                                                std::chrono::milliseconds timeout) {
  return std::make_unique<HttpPlayerApi>(base_url, timeout);
}

}  // namespace backend
