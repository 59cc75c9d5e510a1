// The web front end's files, served beside the API: a request path resolved to a
// file inside the site folder and the headers that go with it. Nothing here knows
// HTTP libraries; the server hands in the request's path and headers and sends
// what comes back.
//
// Safety: a path never leaves the folder. Control bytes (NUL among them) are
// refused, hidden names ("." and ".." included) are never served, and the real
// path of every file, symbolic links resolved, must lie inside the folder's own
// real path.
//
// Size: beside FILE the build may leave FILE.br and FILE.gz, sent to clients whose
// Accept-Encoding takes them. Names of the form STEM.HASH.EXT (HASH 8 to 64 hex
// digits of the contents) never change contents, so browsers keep them a year;
// every other file is revalidated on each use against its ETag.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace backend {

// An open file of the site, read at any offset while a reply streams it.
class SiteFile {
 public:
  SiteFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~SiteFile();
  SiteFile(const SiteFile&) = delete;
  SiteFile& operator=(const SiteFile&) = delete;

  uint64_t size() const { return size_; }
  // Reads up to `length` bytes at `offset`; the count read, 0 at the end, -1 on error.
  ssize_t read(uint64_t offset, char* buffer, size_t length) const;

 private:
  int fd_;
  uint64_t size_;
};

struct StaticReply {
  // 200 (send `file`), 301 (to the `Location` header), 304, 400 or 404.
  int status = 404;
  std::shared_ptr<const SiteFile> file;
  std::string content_type;
  // Cache-Control, ETag, Vary, Content-Encoding, Location, X-Content-Type-Options.
  std::vector<std::pair<std::string, std::string>> headers;
};

class StaticSite {
 public:
  // `root` must be a directory; throws std::runtime_error naming it otherwise.
  explicit StaticSite(const std::string& root);

  // `path` is the request path, already percent-decoded, without its query.
  StaticReply resolve(std::string_view path, std::string_view accept_encoding,
                      std::string_view if_none_match) const;

  const std::string& root() const { return root_; }

 private:
  std::string root_;  // real path, no trailing slash
};

// Whether the Accept-Encoding header value takes `coding` ("br", "gzip").
bool accepts_encoding(std::string_view accept_encoding, std::string_view coding);
// Whether a file name carries the hash of its contents (STEM.HASH.EXT).
bool is_content_hashed_name(std::string_view name);

}  // namespace backend
