// Request paths of the web front end resolved to files inside its folder, with the
// headers that choose a precompressed variant and set how long browsers keep it.
#include "backend/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace backend {

namespace {

constexpr const char* kImmutable = "public, max-age=31536000, immutable";
constexpr const char* kRevalidate = "no-cache";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Calls `each(item)` for every comma-separated item, trimmed and not empty.
template <class Each>
void for_each_item(std::string_view list, Each each) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view item = trim(list.substr(0, comma));
    if (!item.empty()) each(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

std::string content_type_of(std::string_view name) {
  static const std::pair<const char*, const char*> types[] = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"wasm", "application/wasm"},
      {"json", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"data", "application/octet-stream"},
      {"png", "image/png"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"css", "text/css; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
  };
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    for (const auto& [known, type] : types)
      if (iequals(extension, known)) return type;
  }
  return "application/octet-stream";
}

struct Opened {
  std::shared_ptr<const SiteFile> file;
  bool directory = false;
  int64_t mtime_ns = 0;
};

std::string hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

bool tag_matches(std::string_view if_none_match, const std::string& tag) {
  bool matched = false;
  for_each_item(if_none_match, [&](std::string_view item) {
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);  // weak comparison
    if (item == "*" || item == tag) matched = true;
  });
  return matched;
}

}  // namespace

SiteFile::~SiteFile() {
  ::close(fd_);
}

ssize_t SiteFile::read(uint64_t offset, char* buffer, size_t length) const {
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, length, off_t(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool accepts_encoding(std::string_view accept_encoding, std::string_view coding) {
  std::optional<bool> named, any;
  for_each_item(accept_encoding, [&](std::string_view item) {
    const size_t semicolon = item.find(';');
    const std::string_view name = trim(item.substr(0, semicolon));
    bool wanted = true;
    if (semicolon != std::string_view::npos) {
      std::string_view params = item.substr(semicolon + 1);
      while (!params.empty()) {
        const size_t next = params.find(';');
        const std::string_view param = trim(params.substr(0, next));
        if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
          // "q=0", "q=0.0", "q=0.000": refused; any other weight takes it.
          const std::string_view weight = param.substr(2);
          wanted = weight.find_first_not_of("0.") != std::string_view::npos || weight.empty();
        }
        if (next == std::string_view::npos) break;
        params.remove_prefix(next + 1);
      }
    }
    const bool alias = iequals(coding, "gzip") && iequals(name, "x-gzip");
    if (iequals(name, coding) || alias) named = wanted;
    else if (name == "*") any = wanted;
  });
  return named.value_or(any.value_or(false));
}

bool is_content_hashed_name(std::string_view name) {
  const size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t last = name.rfind('.');
  if (last == std::string_view::npos || last == 0) return false;
  const size_t before = name.rfind('.', last - 1);
  if (before == std::string_view::npos || before == 0) return false;
  const std::string_view hash = name.substr(before + 1, last - before - 1);
  if (hash.size() < 8 || hash.size() > 64) return false;
  return hash.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

StaticSite::StaticSite(const std::string& root) {
  char* real = ::realpath(root.c_str(), nullptr);
  struct stat info {};
  if (!real || ::stat(real, &info) != 0 || !S_ISDIR(info.st_mode)) {
    std::free(real);
    throw std::runtime_error("the web folder '" + root + "' is not a directory");
  }
  root_ = real;
  std::free(real);
  if (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

namespace {

// Opens `candidate` when its real path lies inside `root` (a real path itself).
std::optional<Opened> open_inside(const std::string& root, const std::string& candidate) {
  char* real = ::realpath(candidate.c_str(), nullptr);
  if (!real) return std::nullopt;
  const std::string resolved = real;
  std::free(real);
  const bool inside = root == "/" || resolved == root ||
                      (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
                       resolved[root.size()] == '/');
  if (!inside) return std::nullopt;
  // O_NOFOLLOW: the path just resolved has no links left, so one appearing now is a
  // swap under our feet. O_NONBLOCK: a FIFO must not hang the worker on open.
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
    ::close(fd);
    return std::nullopt;
  }
  Opened opened;
  opened.directory = S_ISDIR(info.st_mode);
  opened.mtime_ns = int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  if (opened.directory) {
    ::close(fd);
    return opened;
  }
  opened.file = std::make_shared<SiteFile>(fd, uint64_t(info.st_size));
  return opened;
}

}  // namespace

StaticReply StaticSite::resolve(std::string_view path, std::string_view accept_encoding,
                                std::string_view if_none_match) const {
  StaticReply reply;
  if (path.empty() || path.front() != '/') {
    reply.status = 400;
    return reply;
  }
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) {
      reply.status = 400;
      return reply;
    }
  }
  // The path rebuilt from its segments: no empty ones, no hidden ones.
  std::string relative;
  std::string_view rest = path.substr(1);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (!segment.empty()) {
      if (segment.front() == '.') return reply;
      if (!relative.empty()) relative += '/';
      relative += segment;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  const bool wants_directory = path.back() == '/';
  if (wants_directory) relative += relative.empty() ? "index.html" : "/index.html";
  const std::string candidate = root_ + (root_ == "/" ? "" : "/") + relative;

  std::optional<Opened> base = open_inside(root_, candidate);
  if (!base) return reply;
  if (base->directory) {
    if (wants_directory) return reply;
    reply.status = 301;
    // From the rebuilt path, which has no empty segment: "//name/" would send
    // the browser to the host "name".
    reply.headers.emplace_back("Location", "/" + relative + "/");
    return reply;
  }

  // A variant older than its file is left over from an earlier build: never sent.
  // Whole seconds: compressors that copy the file's time may keep only those.
  std::string encoding;
  Opened chosen = *base;
  for (const auto& [coding, suffix] : {std::pair{"br", ".br"}, std::pair{"gzip", ".gz"}}) {
    if (!accepts_encoding(accept_encoding, coding)) continue;
    std::optional<Opened> variant = open_inside(root_, candidate + suffix);
    if (variant && !variant->directory &&
        variant->mtime_ns / 1'000'000'000 >= base->mtime_ns / 1'000'000'000) {
      chosen = *variant;
      encoding = coding;
      break;
    }
  }

  const std::string tag = "\"" + hex(chosen.file->size()) + "-" + hex(uint64_t(chosen.mtime_ns)) +
                          (encoding.empty() ? "" : "-" + encoding) + "\"";
  reply.headers.emplace_back("Cache-Control",
                             is_content_hashed_name(relative) ? kImmutable : kRevalidate);
  reply.headers.emplace_back("ETag", tag);
  reply.headers.emplace_back("Vary", "Accept-Encoding");
  reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (tag_matches(if_none_match, tag)) {
    reply.status = 304;
    return reply;
  }
  if (!encoding.empty()) reply.headers.emplace_back("Content-Encoding", encoding);
  reply.status = 200;
  reply.file = chosen.file;
  reply.content_type = content_type_of(relative);
  return reply;
}

}  // namespace backend
