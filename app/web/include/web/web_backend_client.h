// The game's backend client in the browser: the HTTP+JSON API of decant-backend
// through fetch(), on the page's own origin. Requests go one at a time in the order
// they were made, as the native client's worker runs them, so a call made right
// after login() carries the ticket that login brings.
#pragma once

#include <memory>

#include "backend/client.h"

namespace web {

// `base_url` "" means the page's own origin (paths are sent as "/v1/...").
std::unique_ptr<backend::Client> make_fetch_backend_client(std::string base_url,
                                                           backend::Poster poster);

}  // namespace web
