// Picks the storage from its URL; the refusals both storages share.
#include "backend/storage.h"

#include <string>

#include "storage_rules.h"

namespace backend {

Result<std::unique_ptr<Storage>> open_storage(const std::string& url) {
  if (url.rfind("sqlite:", 0) == 0) {
    const std::string path = url.substr(7);
    if (path.empty()) return make_error(errc::invalid_argument, "sqlite: needs a file path");
    return open_sqlite_storage(path);
  }
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
    return open_postgres_storage(url, 16);
  return make_error(
      errc::invalid_argument,
      "the database must be sqlite:PATH or postgresql://...: " + redact_storage_url(url));
}

std::string redact_storage_url(const std::string& url) {
  std::string out = url;
  // postgresql://user:secret@host/db -> postgresql://user:***@host/db
  const auto scheme = out.find("://");
  if (scheme == std::string::npos) return out;
  const auto at = out.find('@', scheme + 3);
  const auto colon = out.find(':', scheme + 3);
  if (at != std::string::npos && colon != std::string::npos && colon < at)
    out = out.substr(0, colon + 1) + "***" + out.substr(at);
  // ...?password=secret&sslmode=require -> ...?password=***&sslmode=require
  const std::string key = "password=";
  for (auto pos = out.find(key); pos != std::string::npos; pos = out.find(key, pos + 1)) {
    const auto start = pos + key.size();
    const auto end = out.find('&', start);
    out.replace(start, end == std::string::npos ? std::string::npos : end - start, "***");
  }
  return out;
}

Error balance_refusal(bool holds_currency, int64_t delta) {
  if (!holds_currency)
    return make_error(errc::unknown_currency, "the player holds no such currency");
  if (delta < 0) return make_error(errc::insufficient_funds, "the balance is too low");
  return make_error(errc::balance_overflow, "the balance would pass its largest value");
}

Error too_many_entries(size_t max_keys) {
  return make_error(errc::limit_exceeded,
                    "a player keeps at most " + std::to_string(max_keys) + " entries");
}

}  // namespace backend
