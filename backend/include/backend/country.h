// Where a player's country comes from: a header set by a trusted proxy, a
// country database looked up by client address, or nowhere (then it is absent).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/result.h"

namespace backend {

// What the transport knows about the caller. Header names are lower case.
struct ClientOrigin {
  std::string address;  // the peer's address as the socket reports it
  std::map<std::string, std::string> headers;
};

struct CountrySettings {
  // Honoured only when the peer is one of the trusted proxies.
  std::string header;                        // e.g. "x-country-code"; empty: not used
  std::vector<std::string> trusted_proxies;  // exact peer addresses
  // A legacy-format country database file (Debian's geoip-database); empty: not used.
  std::string database;
};

class CountryResolver {
 public:
  virtual ~CountryResolver() = default;
  // Two capital letters, or nothing.
  virtual std::optional<std::string> country_of(const ClientOrigin& origin) = 0;
};

// Fails when a database is named but cannot be opened, or when this build has
// no country-database support.
Result<std::unique_ptr<CountryResolver>> make_country_resolver(const CountrySettings& settings);

// True for exactly two ASCII capital letters.
bool is_country_code(std::string_view text);

}  // namespace backend
