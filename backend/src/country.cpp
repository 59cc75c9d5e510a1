// Country resolution: a trusted proxy's header first, then the country
// database by client address. Untrusted peers cannot choose their country.
#include "backend/country.h"

#include <algorithm>
#include <mutex>

#ifdef DECANT_HAVE_GEOIP
#include <GeoIP.h>
#endif

namespace backend {

// Turns a client's origin into an optional two-letter country code. make_country_resolver hands
// out a SettingsResolver only after open() has succeeded. For each request, country_of compares
// the peer address with the trusted proxies: a listed peer may supply the code in a header or,
// failing that, the client address in X-Forwarded-For, while any other peer is looked up by its
// own address. Codes from either source must pass is_country_code, which accepts exactly two ASCII
// capitals, so "DE" passes and "de" or "DEU" does not.
bool is_country_code(std::string_view text) {
  return text.size() == 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'A' && text[1] <= 'Z';
}

namespace {

std::string trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

class SettingsResolver : public CountryResolver {
 public:
  // The header name is lowered once here because country_of uses it as a key into origin.headers,
  // whose names are lower-case.
  explicit SettingsResolver(CountrySettings settings) : settings_(std::move(settings)) {
    std::transform(settings_.header.begin(), settings_.header.end(), settings_.header.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
  }
  ~SettingsResolver() override {
#ifdef DECANT_HAVE_GEOIP
    if (v4_) GeoIP_delete(v4_);
    if (v6_) GeoIP_delete(v6_);
#endif
  }

  // An empty path succeeds and leaves both handles null, so only the proxy header can supply a
  // country. A database that is named but cannot be opened is an error.
  Status open() {
    if (settings_.database.empty()) return Done{};
#ifdef DECANT_HAVE_GEOIP
    v4_ = GeoIP_open(settings_.database.c_str(), GEOIP_MEMORY_CACHE | GEOIP_SILENCE);
    if (!v4_)
      return make_error(errc::invalid_argument,
                        "cannot open the country database " + settings_.database);
    // Debian ships the IPv6 table beside the IPv4 one; use it when present.
    const std::string path = settings_.database;
    // "GeoIP.dat" leads to "GeoIPv6.dat". If that second table does not open, v6_ stays null and
    // IPv6 clients get no country.
    const auto dot = path.rfind(".dat");
    if (dot != std::string::npos && path.find("v6") == std::string::npos) {
      const std::string v6_path = path.substr(0, dot) + "v6.dat";
      v6_ = GeoIP_open(v6_path.c_str(), GEOIP_MEMORY_CACHE | GEOIP_SILENCE);
    }
    return Done{};
#else
    return make_error(errc::invalid_argument, "this build has no country database support");
#endif
  }

  std::optional<std::string> country_of(const ClientOrigin& origin) override {
    const bool trusted =
        std::find(settings_.trusted_proxies.begin(), settings_.trusted_proxies.end(),
                  origin.address) != settings_.trusted_proxies.end();
    std::string address = origin.address;
    if (trusted) {
      if (!settings_.header.empty()) {
        auto it = origin.headers.find(settings_.header);
        if (it != origin.headers.end()) {
          std::string code = trim(it->second);
          // Upper-casing comes before the check, so " de " counts as DE. A value that still fails
          // falls through to the forwarded address.
          std::transform(code.begin(), code.end(), code.begin(),
                         [](unsigned char c) { return char(std::toupper(c)); });
          if (is_country_code(code)) return code;
        }
      }
      // Behind a trusted proxy the client is the last hop it appended.
      auto it = origin.headers.find("x-forwarded-for");
      if (it != origin.headers.end()) {
        // From "a, b" this takes "b"; earlier entries may come from the client itself. Without a
        // comma the whole value is used.
        const auto comma = it->second.rfind(',');
        address = trim(comma == std::string::npos ? std::string_view(it->second)
                                                  : std::string_view(it->second).substr(comma + 1));
      }
    }
    return lookup(address);
  }

 private:
  std::optional<std::string> lookup(const std::string& address) {
#ifdef DECANT_HAVE_GEOIP
    if (!v4_ || address.empty()) return std::nullopt;
    // Callers share the handles, so lookups run one at a time.
    std::lock_guard lock(mutex_);
    const char* code = nullptr;
    if (address.find(':') == std::string::npos) {
      code = GeoIP_country_code_by_addr(v4_, address.c_str());
    } else if (v6_) {
      code = GeoIP_country_code_by_addr_v6(v6_, address.c_str());
    }
    // A null answer or a code such as "A1" counts as no country.
    if (code && is_country_code(code)) return std::string(code);
#else
    (void)address;
#endif
    return std::nullopt;
  }

  CountrySettings settings_;
#ifdef DECANT_HAVE_GEOIP
  std::mutex mutex_;
  GeoIP* v4_ = nullptr;
  GeoIP* v6_ = nullptr;
#endif
};

}  // namespace

Result<std::unique_ptr<CountryResolver>> make_country_resolver(const CountrySettings& settings) {
  auto resolver = std::make_unique<SettingsResolver>(settings);
  Status status = resolver->open();
  if (!status) return status.error();
  return std::unique_ptr<CountryResolver>(std::move(resolver));
}

}  // namespace backend
