// The web folder served by decant-backend --web: paths that must stay inside it
// (NUL bytes, dot segments, symbolic links out), the precompressed variant each
// Accept-Encoding gets, and how long browsers may keep each file.
#include "backend/static_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>

#include "support.h"

namespace {

namespace fs = std::filesystem;
using backend::StaticReply;
using backend::StaticSite;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Sets a file's modification time to `seconds` (and `micros`) past an arbitrary epoch.
void touch(const fs::path& path, long seconds, long micros = 0) {
  const timeval times[2] = {{1'700'000'000 + seconds, micros}, {1'700'000'000 + seconds, micros}};
  ASSERT_EQ(::lutimes(path.c_str(), times), 0) << path;
}

std::string contents(const StaticReply& reply) {
  if (!reply.file) return "";
  std::string text(reply.file->size(), '\0');
  EXPECT_EQ(reply.file->read(0, text.data(), text.size()), ssize_t(text.size()));
  return text;
}

std::string header(const StaticReply& reply, const std::string& name) {
  for (const auto& [key, value] : reply.headers)
    if (key == name) return value;
  return "";
}

// A site beside folders it must never reach, with links of both kinds; one of
// them starts with the site's own name, so a check that forgot the "/" after
// the folder would let it through.
struct SiteFixture {
  backend_test::TempDir dir;
  fs::path site = fs::path(dir.path()) / "site";
  fs::path outside = fs::path(dir.path()) / "outside";
  fs::path sibling = fs::path(dir.path()) / "site-private";

  SiteFixture() {
    write(site / "index.html", "page");
    write(site / "index.html.br", "page-br");
    write(site / "index.html.gz", "page-gz");
    write(site / "decant.0123abcd.wasm", "wasm");
    write(site / "art" / "bottle.png", "png");
    write(site / "sub" / "index.html", "sub-page");
    write(site / ".hidden", "hidden");
    write(site / "stale.txt", "new");
    write(site / "stale.txt.br", "old-br");
    write(site / "leak.txt", "leak");
    write(site / "fresh.txt", "fresh");
    write(site / "fresh.txt.br", "fresh-br");
    write(outside / "passwd", "root:x:0:0");
    write(sibling / "secret", "root:private");
    fs::create_symlink("../site-private/secret", site / "sibling-link");
    fs::create_directory_symlink("../site-private", site / "sibling-folder");
    fs::create_symlink("art/bottle.png", site / "inner-link.png");
    fs::create_directory_symlink(outside, site / "escape");
    fs::create_symlink(outside / "passwd", site / "passwd-link");
    fs::create_symlink("../outside/passwd", site / "relative-link");
    fs::create_symlink(outside / "passwd", site / "leak.txt.br");
    touch(site / "stale.txt.br", 0);
    touch(site / "stale.txt", 10);
    touch(site / "fresh.txt", 10, 900'000);  // brotli copies the time to the second
    touch(site / "fresh.txt.br", 10);
  }
};

TEST(StaticFiles, PathsResolveOnlyToFilesInsideTheFolder) {
  SiteFixture fixture;
  StaticSite site(fixture.site.string());
  struct Case {
    std::string path;
    std::string accept;
    int status;
    std::string body;
    std::string encoding;
  };
  const Case cases[] = {
      {"/", "", 200, "page", ""},
      {"/index.html", "gzip, deflate, br", 200, "page-br", "br"},
      {"/index.html", "gzip", 200, "page-gz", "gzip"},
      {"/index.html", "br;q=0, gzip;q=0.5", 200, "page-gz", "gzip"},
      {"/index.html", "br;q=0, gzip;q=0", 200, "page", ""},
      {"/index.html", "*", 200, "page-br", "br"},
      {"/index.html", "*, br;q=0", 200, "page-gz", "gzip"},
      {"/art//bottle.png", "br", 200, "png", ""},
      {"/inner-link.png", "", 200, "png", ""},  // a link that stays inside is fine
      {"/sub/", "", 200, "sub-page", ""},
      {"/sub", "", 301, "", ""},
      {std::string("/index.html\0.png", 16), "", 400, "", ""},
      {"/index.html\n", "", 400, "", ""},
      {"relative", "", 400, "", ""},
      {"/escape/passwd", "", 404, "", ""},
      {"/passwd-link", "", 404, "", ""},
      {"/relative-link", "", 404, "", ""},
      {"/sibling-link", "", 404, "", ""},
      {"/sibling-folder/secret", "", 404, "", ""},
      {"/../outside/passwd", "", 404, "", ""},
      {"/art/../index.html", "", 404, "", ""},
      {"/.hidden", "", 404, "", ""},
      {"/missing.js", "", 404, "", ""},
      {"/art", "", 301, "", ""},
      {"/art/", "", 404, "", ""},            // no listing of folders
      {"/stale.txt", "br", 200, "new", ""},  // a variant older than its file is stale
      {"/fresh.txt", "br", 200, "fresh-br", "br"},
      {"/leak.txt", "br", 200, "leak", ""},  // a variant linked out is never sent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path '" + c.path + "' accept '" + c.accept + "'");
    StaticReply reply = site.resolve(c.path, c.accept, "");
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(contents(reply), c.body);
    EXPECT_EQ(header(reply, "Content-Encoding"), c.encoding);
    if (c.status == 200) {
      EXPECT_EQ(header(reply, "Vary"), "Accept-Encoding");
    }
  }
  EXPECT_EQ(header(site.resolve("/sub", "", ""), "Location"), "/sub/");
  // Never "//sub/": a browser would take "sub" for a host.
  EXPECT_EQ(header(site.resolve("//sub", "", ""), "Location"), "/sub/");
  EXPECT_EQ(header(site.resolve("/art//", "", ""), "Location"), "");
}

TEST(StaticFiles, HashedNamesAreKeptAndOthersRevalidatedByTag) {
  SiteFixture fixture;
  StaticSite site(fixture.site.string());
  StaticReply wasm = site.resolve("/decant.0123abcd.wasm", "", "");
  EXPECT_EQ(header(wasm, "Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(wasm.content_type, "application/wasm");

  StaticReply page = site.resolve("/index.html", "br", "");
  EXPECT_EQ(header(page, "Cache-Control"), "no-cache");
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  const std::string tag = header(page, "ETag");
  StaticReply again = site.resolve("/index.html", "br", "\"other\", W/" + tag);
  EXPECT_EQ(again.status, 304);
  EXPECT_FALSE(again.file);
  EXPECT_EQ(header(again, "ETag"), tag);
  // Each variant is its own representation with its own tag.
  EXPECT_EQ(site.resolve("/index.html", "gzip", tag).status, 200);
  EXPECT_NE(header(site.resolve("/index.html", "gzip", ""), "ETag"), tag);
  // A new build of the file changes its tag.
  write(fixture.site / "index.html.br", "page-br-2");
  EXPECT_EQ(site.resolve("/index.html", "br", tag).status, 200);

  for (const auto& [name, hashed] : std::initializer_list<std::pair<const char*, bool>>{
           {"decant.0123abcd.wasm", true},
           {"art/bottle.89abcdef01234567.png", true},
           {"decant.wasm", false},
           {"decant.0123abc.wasm", false},   // too short to be a hash
           {"decant.0123ABCD.wasm", false},  // the build writes lower case
           {"0123abcd.wasm", false},
           {"sub.0123abcd/index.html", false},
       }) {
    EXPECT_EQ(backend::is_content_hashed_name(name), hashed) << name;
  }
}

TEST(StaticFiles, RefusesAFolderThatIsNotOne) {
  SiteFixture fixture;
  EXPECT_THROW(StaticSite((fixture.site / "index.html").string()), std::runtime_error);
  EXPECT_THROW(StaticSite((fixture.site / "nothing").string()), std::runtime_error);
  // A site reached through a link is bounded by the folder it leads to.
  fs::create_directory_symlink(fixture.site, fs::path(fixture.dir.path()) / "current");
  StaticSite linked((fs::path(fixture.dir.path()) / "current").string());
  EXPECT_EQ(contents(linked.resolve("/index.html", "", "")), "page");
  EXPECT_EQ(linked.resolve("/escape/passwd", "", "").status, 404);
}

// Over HTTP: the library decodes %00 and %2e before the site sees the path, and must
// neither compress again what the build compressed nor shadow an API route.
TEST(StaticFiles, ServedOverHttpBesideTheApi) {
  SiteFixture fixture;
  write(fixture.site / "empty.txt", "");
  auto storage = backend::open_storage("sqlite:" + fixture.dir.path() + "/db.sqlite");
  ASSERT_TRUE(storage) << storage.error().message;
  backend::Service service(std::move(storage.value()));
  backend::ServerOptions options;
  options.port = 0;
  options.threads = 8;
  options.web_dir = fixture.site.string();
  backend::HttpServer server(service, options);
  auto port = server.bind();
  ASSERT_TRUE(port);
  std::thread thread([&] { server.run(); });

  httplib::Client client("127.0.0.1", port.value());
  client.set_decompress(false);
  auto get = [&](const std::string& path, const std::string& accept = "") {
    httplib::Headers headers;
    if (!accept.empty()) headers.emplace("Accept-Encoding", accept);
    return client.Get(path, headers);
  };
  auto nul = get("/index.html%00.png");
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul->status, 400);
  for (const char* path :
       {"/escape/passwd", "/passwd-link", "/%2e%2e/outside/passwd", "/escape%2fpasswd",
        "/sibling-link", "/sibling-folder/secret", "/%2e%2e/site-private/secret"}) {
    auto reply = get(path);
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->status, 404) << path;
    EXPECT_EQ(reply->body.find("root:"), std::string::npos) << path;
  }
  auto br = get("/index.html", "gzip, br");
  ASSERT_TRUE(br);
  EXPECT_EQ(br->status, 200);
  EXPECT_EQ(br->body, "page-br");
  EXPECT_EQ(br->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(br->get_header_value("Content-Type"), "text/html; charset=utf-8");
  auto head = client.Head("/index.html");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), "4");
  auto empty = get("/empty.txt", "br");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->body, "");
  auto cached = client.Get(
      "/index.html", {{"If-None-Match", br->get_header_value("ETag")}, {"Accept-Encoding", "br"}});
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->status, 304);
  auto health = get("/v1/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  auto missing = get("/v1/nothing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_NE(missing->body.find("not_found"), std::string::npos);

  server.stop();
  thread.join();
}

}  // namespace
