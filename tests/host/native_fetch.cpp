// The page's fetch() for a native build of the browser's backend client: the same
// headers the page's script sends, answered during a later frame's drain as the
// page's answers are.
#include <httplib.h>

#include "engine/main_thread.h"
#include "web/web_services.h"

namespace web {

void start_fetch(const FetchRequest& request, engine::HttpCallback done) {
  const std::string::size_type path_start = request.url.find('/', request.url.find("://") + 3);
  httplib::Client client(request.url.substr(0, path_start));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(request.timeout);
  client.set_read_timeout(seconds.count(), 0);
  httplib::Headers headers;
  if (!request.ticket.empty()) headers.emplace("Authorization", "Bearer " + request.ticket);
  const std::string path = path_start == std::string::npos ? "/" : request.url.substr(path_start);
  httplib::Result result = request.method == "GET"
                               ? client.Get(path, headers)
                               : client.Post(path, headers, request.body, "application/json");
  engine::HttpResponse response;
  if (result) {
    response.status = result->status;
    response.body = result->body;
  } else {
    response.error = httplib::to_string(result.error());
  }
  engine::main_thread::post([done = std::move(done), response] {
    if (done) done(response);
  });
}

}  // namespace web
