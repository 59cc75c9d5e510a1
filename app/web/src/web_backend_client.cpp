// The backend's player API over fetch(): the same routes and JSON bodies as the
// native HTTP transport, answered through the game's poster.
#include "web/web_backend_client.h"

#include <deque>
#include <functional>

#include <nlohmann/json.hpp>

#include "backend/json_read.h"
#include "backend/time_format.h"
#include "web/web_services.h"

namespace web {

namespace {

using backend::Error;
using backend::Result;
using nlohmann::json;
namespace errc = backend::errc;

using backend::json_read::integer_of;
using backend::json_read::object_of;
using backend::json_read::text_of;

// Works byte by byte, so a character of several UTF-8 bytes becomes several %XX groups.
std::string percent_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a negative char would be invalid for isalnum and would index
  // before the start of hex.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High four bits first, then the low four: a comma is 0x2C and becomes %2C.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The reply of one call: a JSON object, or the error the server or the network gave.
Result<json> read_reply(const engine::HttpResponse& response) {
  // A transport failure is handled first, as there may be no body worth parsing then.
  if (!response.error.empty())
    return backend::make_error(errc::unavailable,
                               "the backend cannot be reached: " + response.error);
  // With exceptions turned off, malformed text gives a discarded value, which is not an object; it
  // takes the same branch as an array or a bare number.
  json reply = json::parse(response.body, nullptr, false);
  if (!reply.is_object())
    return backend::make_error(
        errc::unavailable,
        "the backend answered " + std::to_string(response.status) + " without a JSON body");
  // Only 200 is a success; a 201 with a JSON object would become an Error too. The server's own
  // error code is passed on, which is how next() can recognise errc::invalid_ticket.
  if (response.status != 200) {
    const json& error = object_of(reply, "error");
    return Error{
        text_of(error, "code", errc::unavailable),
        text_of(error, "message", "the backend answered " + std::to_string(response.status)),
        integer_of(error, "retryAfterMs")};
  }
  return reply;
}

// Used for both a purchase's receipt and the list of owned items, so the two read the same fields.
backend::OwnedItem item_of(const json& item) {
  return backend::OwnedItem{text_of(item, "kind"),     int32_t(integer_of(item, "index")),
                            integer_of(item, "price"), text_of(item, "code"),
                            integer_of(item, "at"),    text_of(item, "requestId")};
}

// Each public method describes its call to enqueue(), which queues it; next() sends one call at a
// time and hands the reply to the call's finish, which parses it and posts the result. There is no
// lock around the queue or the ticket, so calls and replies must all come on one thread.
class FetchBackendClient final : public backend::Client {
 public:
  // alive_ holds a pointer to this client without owning it. Fetch callbacks keep only a weak
  // reference to it, which expires when the client is destroyed.
  FetchBackendClient(std::string base_url, backend::Poster poster)
      : base_url_(std::move(base_url)),
        poster_(std::move(poster)),
        alive_(std::make_shared<FetchBackendClient*>(this)) {}

  // Sent without a ticket, since this is the call that brings one. The id is captured so that
  // logged_in_as() can store it once the server has accepted it.
  void login(std::string custom_id, bool create,
             backend::Reply<backend::LoginReply> done) override {
    enqueue<backend::LoginReply>(
        "POST", "/v1/login", false, json{{"customId", custom_id}, {"create", create}},
        std::move(done), [this, custom_id](const json& body) -> Result<backend::LoginReply> {
          return logged_in_as(custom_id, body);
        });
  }

  // Tells only whether a ticket is held; an expired one still counts until a reply reports it as
  // invalid.
  bool logged_in() const override { return !ticket_.empty(); }

  void get_inventory(backend::Reply<backend::Balances> done) override {
    enqueue<backend::Balances>("GET", "/v1/inventory", true, nullptr, std::move(done),
                               [](const json& body) -> Result<backend::Balances> {
                                 backend::Balances out;
                                 const json& currencies = object_of(body, "currencies");
                                 // Entries that are not whole numbers are left out rather than
                                 // failing the call: {"a": 50, "b": "x"} gives only a.
                                 for (auto it = currencies.begin(); it != currencies.end(); ++it)
                                   if (it.value().is_number_integer())
                                     out[it.key()] = it.value().get<int32_t>();
                                 return out;
                               });
  }

  // Keyed changes: the server applies each key once, so the game's queue may send
  // one again after a lost reply.
  void add_currency_once(backend::CurrencyChange change,
                         backend::Reply<backend::CurrencyReceipt> done) override {
    keyed_change("/v1/currency/add", std::move(change), std::move(done));
  }
  void subtract_currency_once(backend::CurrencyChange change,
                              backend::Reply<backend::CurrencyReceipt> done) override {
    keyed_change("/v1/currency/subtract", std::move(change), std::move(done));
  }

  void get_user_data(std::vector<std::string> keys,
                     backend::Reply<backend::StringMap> done) override {
    string_map("/v1/user-data", keys, std::move(done));
  }

  void update_user_data(backend::StringMap set, backend::Reply<backend::Done> done) override {
    json body = json::object();
    // The map is nested under "data", the same member string_map() reads back.
    body["data"] = set;
    enqueue<backend::Done>("POST", "/v1/user-data", true, body, std::move(done),
                           [](const json&) -> Result<backend::Done> { return backend::Done{}; });
  }

  void get_title_data(std::vector<std::string> keys,
                      backend::Reply<backend::StringMap> done) override {
    string_map("/v1/title-data", keys, std::move(done));
  }

  void get_server_time(backend::Reply<backend::ServerTime> done) override {
    enqueue<backend::ServerTime>(
        "GET", "/v1/time", true, nullptr, std::move(done),
        [](const json& body) -> Result<backend::ServerTime> {
          // The presence check must come first: indexing a const json object with a missing key is
          // undefined behaviour, and get() throws on a wrong type. A missing time is an error,
          // since a default of 0 would read as 1970.
          if (!body.contains("unixMs") || !body["unixMs"].is_number_integer())
            return backend::make_error(errc::unavailable, "the server sent no time");
          const int64_t ms = body["unixMs"].get<int64_t>();
          return backend::ServerTime{ms, backend::format_server_time(ms)};
        });
  }

  void purchase_once(backend::PurchaseRequest request,
                     backend::Reply<backend::PurchaseReceipt> done) override {
    enqueue<backend::PurchaseReceipt>(
        "POST", "/v1/shop/purchase", true,
        json{{"kind", request.kind},
             {"index", request.index},
             {"idempotencyKey", request.idempotency_key}},
        std::move(done), [](const json& body) -> Result<backend::PurchaseReceipt> {
          // A receipt without a balance is reported as an error, so the caller never takes a
          // made-up amount for the player's balance.
          if (!body.contains("balance") || !body["balance"].is_number_integer())
            return backend::make_error(errc::unavailable, "the server sent no balance");
          // replayed is true only when the server sent a JSON true; a missing or non-boolean value
          // reads as false. The order of the && tests keeps get<bool>() from throwing.
          return backend::PurchaseReceipt{body["balance"].get<int32_t>(),
                                          body.contains("replayed") &&
                                              body["replayed"].is_boolean() &&
                                              body["replayed"].get<bool>(),
                                          item_of(object_of(body, "item"))};
        });
  }

  void get_items(backend::Reply<std::vector<backend::OwnedItem>> done) override {
    enqueue<std::vector<backend::OwnedItem>>(
        "GET", "/v1/shop/items", true, nullptr, std::move(done),
        [](const json& body) -> Result<std::vector<backend::OwnedItem>> {
          std::vector<backend::OwnedItem> out;
          // A reply with no "items" array gives an empty list and not an error; elements that are
          // not objects are skipped.
          if (body.contains("items") && body["items"].is_array())
            for (const json& item : body["items"])
              if (item.is_object()) out.push_back(item_of(item));
          return out;
        });
  }

  void save_progress(std::string record, backend::Reply<backend::ProgressRecord> done) override {
    // Parsed first so the record travels as nested JSON and not as one quoted string.
    json parsed = json::parse(record, nullptr, false);
    // A discarded value cannot be put in the body: it would be written out as text that is not
    // JSON.
    if (parsed.is_discarded()) parsed = json::object();
    enqueue<backend::ProgressRecord>(
        "POST", "/v1/progress", true, json{{"record", parsed}}, std::move(done),
        [](const json& body) -> Result<backend::ProgressRecord> {
          // The record handed back is the one in the reply, turned into text again, not the
          // argument that was sent.
          return backend::ProgressRecord{integer_of(body, "version"),
                                         object_of(body, "record").dump()};
        });
  }

  void send_event(backend::EventInput event, backend::Reply<backend::Done> done) override {
    // Valid JSON is nested as it is, so a payload of {"a":1} arrives as an object, while plain
    // words arrive as a JSON string.
    json payload = json::parse(event.payload, nullptr, false);
    if (payload.is_discarded()) payload = event.payload;  // not JSON: send it as text
    enqueue<backend::Done>("POST", "/v1/events", true,
                           json{{"service", event.service},
                                {"event", event.event},
                                {"time", event.time},
                                {"payload", payload}},
                           std::move(done),
                           [](const json&) -> Result<backend::Done> { return backend::Done{}; });
  }

  void make_code(std::string kind, backend::Reply<std::string> done) override {
    enqueue<std::string>("POST", "/v1/links/code", true, json{{"kind", kind}}, std::move(done),
                         [](const json& body) -> Result<std::string> {
                           std::string code = text_of(body, "code");
                           // An empty code is turned into an error here, so a successful result
                           // always holds some text.
                           if (code.empty())
                             return backend::make_error(errc::unavailable,
                                                        "the server sent no code");
                           return code;
                         });
  }

  void preview_link(std::string code, backend::Reply<backend::LinkPreview> done) override {
    enqueue<backend::LinkPreview>(
        "POST", "/v1/links/preview", true, json{{"customId", custom_id_}, {"code", code}},
        std::move(done), [](const json& body) -> Result<backend::LinkPreview> {
          const json& account = object_of(body, "account");
          const json& device = object_of(body, "device");
          backend::LinkPreview out;
          out.account_level = int32_t(integer_of(account, "level"));
          out.account_coins = int32_t(integer_of(account, "coins"));
          out.device_level = int32_t(integer_of(device, "level"));
          out.device_coins = int32_t(integer_of(device, "coins"));
          // Anything but a JSON true counts as a different account.
          out.same_account = body.contains("sameAccount") && body["sameAccount"].is_boolean() &&
                             body["sameAccount"].get<bool>();
          return out;
        });
  }

  // A success goes through logged_in_as() and replaces ticket_, so calls queued behind this one
  // are sent with the new account's ticket.
  void redeem_link(std::string code, backend::Reply<backend::LoginReply> done) override {
    enqueue<backend::LoginReply>(
        "POST", "/v1/links/redeem", true, json{{"customId", custom_id_}, {"code", code}},
        std::move(done), [this, custom_id = custom_id_](const json& body) {
          return logged_in_as(custom_id, body);
        });
  }

  void get_links(backend::Reply<std::vector<backend::AccountLink>> done) override {
    enqueue<std::vector<backend::AccountLink>>(
        "GET", "/v1/links", true, nullptr, std::move(done),
        [](const json& body) -> Result<std::vector<backend::AccountLink>> {
          std::vector<backend::AccountLink> out;
          // As in get_items(), a missing array means an empty list, and elements that are not
          // objects are skipped.
          if (body.contains("links") && body["links"].is_array())
            for (const json& link : body["links"])
              if (link.is_object())
                out.push_back(
                    backend::AccountLink{text_of(link, "customId"), integer_of(link, "linkedAt")});
          return out;
        });
  }

  // Leaves ticket_ and custom_id_ as they are, whichever id is unlinked; logged_in() changes only
  // if a later reply rejects the ticket.
  void unlink(std::string custom_id, backend::Reply<backend::Done> done) override {
    enqueue<backend::Done>("POST", "/v1/links/unlink", true, json{{"customId", custom_id}},
                           std::move(done),
                           [](const json&) -> Result<backend::Done> { return backend::Done{}; });
  }

 private:
  // A login's reply (also a redeem's, which logs the device in to the account it joined):
  // its ticket is the one every later call sends.
  Result<backend::LoginReply> logged_in_as(const std::string& custom_id, const json& body) {
    // Checked before anything is stored, so a reply without a ticket leaves the previous ticket_
    // and custom_id_ in place.
    std::string ticket = text_of(body, "ticket");
    if (ticket.empty()) return backend::make_error(errc::unavailable, "the server sent no ticket");
    // This runs while the reply is being handled, before next() starts the following call, which
    // can therefore already use the new ticket.
    ticket_ = std::move(ticket);
    custom_id_ = custom_id;
    backend::LoginReply reply;
    reply.created =
        body.contains("created") && body["created"].is_boolean() && body["created"].get<bool>();
    const json& profile = object_of(body, "profile");
    reply.profile.player_id = text_of(profile, "playerId");
    reply.profile.created_ms = integer_of(profile, "createdAt");
    if (profile.contains("locations") && profile["locations"].is_array())
      for (const json& location : profile["locations"])
        if (location.is_object())
          reply.profile.locations.push_back(
              backend::Location{text_of(location, "countryCode"), integer_of(location, "seenAt")});
    return reply;
  }

  // Notes only that a ticket is needed, not its value: next() reads ticket_ when the call's turn
  // comes. finish takes plain JSON, so calls with different result types fit in one queue.
  struct Call {
    std::string method;
    std::string path;
    bool needs_ticket = false;
    std::string body;
    // Runs with the reply (or the error) once the call is over.
    std::function<void(Result<json>)> finish;
  };

  // T is what the caller receives and parse turns the reply's object into it; parse runs only for
  // a successful reply, an error is passed on unchanged. The caller's done is not run directly but
  // handed to poster_.
  template <class T, class Parse>
  void enqueue(const char* method, std::string path, bool needs_ticket, const json& body,
               backend::Reply<T> done, Parse parse) {
    Call call;
    call.method = method;
    call.path = std::move(path);
    call.needs_ticket = needs_ticket;
    // A null body, which the GET calls pass, leaves the text empty. Invalid UTF-8 in a string is
    // replaced; by default dump() would throw on it.
    if (!body.is_null()) call.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    call.finish = [this, done = std::move(done), parse = std::move(parse)](Result<json> reply) {
      // Parsing happens here and not inside the posted function, because login's parse sets
      // ticket_. If it waited for the poster, the next queued call could find no ticket and fail.
      Result<T> result = reply ? parse(reply.value()) : Result<T>(reply.error());
      // done and result are copied into the posted function, so it does not use the client. An
      // empty done is allowed and the result is then dropped.
      poster_([done, result] {
        if (done) done(result);
      });
    };
    queue_.push_back(std::move(call));
    // When a call is already under way, its reply handler calls next() and reaches this one in
    // turn.
    if (!busy_) next();
  }

  // Takes the oldest call and either sends it or fails it on the spot. busy_ stays true until the
  // queue is found empty, so calls made in between are only queued.
  void next() {
    if (queue_.empty()) {
      busy_ = false;
      return;
    }
    busy_ = true;
    Call call = std::move(queue_.front());
    queue_.pop_front();
    // Tested at the call's turn, not when it was made. After login() and get_inventory() in a row,
    // the second waits; if the login succeeds it is sent with the new ticket, if not it ends here
    // with not_logged_in and nothing is sent.
    if (call.needs_ticket && ticket_.empty()) {
      call.finish(backend::make_error(errc::not_logged_in, "log in before calling the backend"));
      // No reply will come for this call to move the queue on, so the next one is started here.
      next();
      return;
    }
    // Filled by position: method, url, ticket, body, timeout. An empty ticket means the request
    // carries no bearer token.
    FetchRequest request{call.method, base_url_ + call.path, call.needs_ticket ? ticket_ : "",
                         call.body, timeout_};
    // Shared so that copies of the fetch callback refer to one finish instead of copying
    // everything it captured.
    auto finish = std::make_shared<std::function<void(Result<json>)>>(std::move(call.finish));
    // The ticket that was sent is captured to be compared on reply: a rejection clears ticket_
    // only if it is still that same one, so a login made without a ticket never clears it.
    start_fetch(request, [alive = std::weak_ptr<FetchBackendClient*>(alive_), finish,
                          ticket = request.ticket](const engine::HttpResponse& response) {
      // If the client is gone, the reply is dropped and the caller's done never runs.
      auto self = alive.lock();
      if (!self) return;
      Result<json> reply = read_reply(response);
      // An expired or revoked ticket: logged_in() says no until the game logs in again.
      if (!reply && reply.error().code == errc::invalid_ticket && !ticket.empty() &&
          (*self)->ticket_ == ticket)
        (*self)->ticket_.clear();
      (*finish)(std::move(reply));
      (*self)->next();
    });
  }

  // Shared by adding and subtracting; only the path differs, and the amount is sent just as given.
  void keyed_change(const char* path, backend::CurrencyChange change,
                    backend::Reply<backend::CurrencyReceipt> done) {
    json body = {{"code", change.code}, {"amount", change.amount}};
    // An empty key or reason is left out of the body altogether instead of being sent as an empty
    // string.
    if (!change.idempotency_key.empty()) body["idempotencyKey"] = change.idempotency_key;
    if (!change.reason.empty()) body["reason"] = change.reason;
    enqueue<backend::CurrencyReceipt>(
        "POST", path, true, body, std::move(done),
        [](const json& body) -> Result<backend::CurrencyReceipt> {
          // The balance is required, as in purchase_once(), while replayed and requestId are
          // optional and read as false and empty text.
          if (!body.contains("balance") || !body["balance"].is_number_integer())
            return backend::make_error(errc::unavailable, "the server sent no balance");
          const bool replayed = body.contains("replayed") && body["replayed"].is_boolean() &&
                                body["replayed"].get<bool>();
          const std::string id = body.contains("requestId") && body["requestId"].is_string()
                                     ? body["requestId"].get<std::string>()
                                     : "";
          return backend::CurrencyReceipt{body["balance"].get<int32_t>(), replayed, id};
        });
  }

  // Keys are joined with commas and then encoded as one value: a and b for "/v1/user-data" give
  // "/v1/user-data?keys=a%2Cb". Without keys there is no query at all.
  void string_map(const char* path, const std::vector<std::string>& keys,
                  backend::Reply<backend::StringMap> done) {
    std::string query = path;
    if (!keys.empty()) {
      std::string list;
      for (const std::string& key : keys) list += (list.empty() ? "" : ",") + key;
      query += "?keys=" + percent_encode(list);
    }
    enqueue<backend::StringMap>("GET", query, true, nullptr, std::move(done),
                                [](const json& body) -> Result<backend::StringMap> {
                                  backend::StringMap out;
                                  const json& data = object_of(body, "data");
                                  // Values that are not strings are skipped, so the map can hold
                                  // fewer keys than were asked for; callers must look each one up.
                                  for (auto it = data.begin(); it != data.end(); ++it)
                                    if (it.value().is_string())
                                      out[it.key()] = it.value().get<std::string>();
                                  return out;
                                });
  }

  // Put directly before paths that begin with a slash, so it should not end with one.
  std::string base_url_;
  backend::Poster poster_;
  // Given to each request as it is sent, so time spent waiting in the queue does not count: 10
  // seconds per call.
  std::chrono::milliseconds timeout_{10000};
  // Empty means logged out. Set by logged_in_as() and cleared when the server rejects it.
  std::string ticket_;  // the bearer secret; never logged
  // Set together with ticket_, but kept when the ticket is cleared.
  std::string custom_id_;  // the device logged in
  // Calls still waiting, oldest first; the one being sent has already been taken out.
  std::deque<Call> queue_;
  bool busy_ = false;
  std::shared_ptr<FetchBackendClient*> alive_;
};

}  // namespace

// Nothing is sent until the first call is made. The poster must be callable, since every result is
// delivered through it without a check.
std::unique_ptr<backend::Client> make_fetch_backend_client(std::string base_url,
                                                           backend::Poster poster) {
  return std::make_unique<FetchBackendClient>(std::move(base_url), std::move(poster));
}

}  // namespace web
