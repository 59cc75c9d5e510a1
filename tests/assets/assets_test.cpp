// The committed pictures and sounds are exactly what their generators produce, and every
// manifest entry names a file of the stated size.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Checks the art and audio folders against their generators, their manifests and a size budget.
// The first test runs each generator into a temporary folder and compares names, then bytes, with
// the committed folder. The manifest tests read sizes and formats straight from PNG and WAV
// headers at fixed offsets. The file readers report no errors themselves, so a test has to assert
// on size or shape before it indexes into what they return.
extern char** environ;

namespace {

const fs::path kData = DECANT_DATA_DIR;

// A file that cannot be opened gives an empty string, which the callers' minimum-size checks then
// catch.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Malformed text gives a discarded value instead of an exception, and is_object() is false for it,
// so the tests stop at their first assertion.
nlohmann::json read_json(const fs::path& p) {
  return nlohmann::json::parse(read_file(p), nullptr, /*allow_exceptions=*/false);
}

// PNG stores numbers high byte first: 00 00 01 00 is 256. Each char goes through uint8_t because a
// signed char of 0x80 would otherwise spread ones over the higher bytes. At least four bytes must
// follow the offset.
uint32_t be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}
// WAV stores numbers low byte first: 44 AC 00 00 is 44100.
uint32_t le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | (uint32_t(uint8_t(s[at + 1])) << 8) |
         (uint32_t(uint8_t(s[at + 2])) << 16) | (uint32_t(uint8_t(s[at + 3])) << 24);
}

// Gives the tool's exit code, or -1 when it could not be started or was ended by a signal. The
// path is copied into a local string because argv needs writable char pointers.
int run(const std::string& tool, const fs::path& out) {
  std::string dir = out.string();
  std::vector<char*> argv{const_cast<char*>(tool.c_str()), const_cast<char*>("--out"), dir.data(),
                          nullptr};
  pid_t pid;
  if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::set<std::string> file_names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class TempDir {
 public:
  // The process id keeps test processes running side by side apart. Clearing the folder first
  // removes leftovers of an earlier process that had the same id.
  TempDir() : path_(fs::temp_directory_path() / ("decant-assets-" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(Assets, GeneratorsReproduceTheCommittedFilesByteForByte) {
  TempDir tmp;
  struct Case {
    const char* tool;
    const char* folder;
  };
  for (Case c : {Case{DECANT_ART_TOOL, "art"}, Case{DECANT_SOUND_TOOL, "audio"}}) {
    SCOPED_TRACE(c.folder);
    fs::path out = tmp.path() / c.folder;
    ASSERT_EQ(run(c.tool, out), 0);
    fs::path committed = kData / c.folder;
    // Same set of files both ways: nothing stale committed, nothing new left uncommitted.
    ASSERT_EQ(file_names(out), file_names(committed));
    // The name sets are equal by now, so each file exists on both sides. Comparing inside
    // EXPECT_TRUE keeps binary contents out of the failure message.
    for (const std::string& name : file_names(out))
      EXPECT_TRUE(read_file(out / name) == read_file(committed / name))
          << name << " differs from its generator; run the generator with --out data/" << c.folder;
  }
}

TEST(Assets, EveryPictureInTheManifestHasItsStatedSize) {
  nlohmann::json m = read_json(kData / "art/manifest.json");
  ASSERT_TRUE(m.is_object() && m["sprites"].is_array());
  std::set<std::string> names;
  for (const auto& s : m["sprites"]) {
    std::string name = s.value("name", "");
    SCOPED_TRACE(name);
    EXPECT_TRUE(names.insert(name).second) << "duplicate sprite name";
    std::string png = read_file(kData / "art" / s.value("file", ""));
    // The 24 bytes are the 8-byte signature, the first chunk's 8-byte length and type, then width
    // at 16 and height at 20.
    ASSERT_GE(png.size(), 24u);
    ASSERT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(be32(png, 16), s["width"].get<uint32_t>());
    EXPECT_EQ(be32(png, 20), s["height"].get<uint32_t>());
    ASSERT_EQ(s["pivot"].size(), 2u);
    if (s.contains("border")) {
      const auto& b = s["border"];
      // Strictly less, so the borders leave at least one pixel between them: 5 and 5 in a width of
      // 10 fails.
      EXPECT_LT(b["left"].get<int>() + b["right"].get<int>(), s["width"].get<int>());
      EXPECT_LT(b["top"].get<int>() + b["bottom"].get<int>(), s["height"].get<int>());
    }
  }
  // The names other parts of the game look the pictures up by.
  std::vector<std::string> wanted{"logo",        "wheel_disc", "wheel_pointer", "wheel_center",
                                  "wheel_shine", "level_open", "level_current", "level_locked",
                                  "panel",       "icon_coin",  "icon_hint",     "icon_lock",
                                  "star_filled", "star_empty"};
  // One skin for each of the bottle shop's eleven positions.
  for (int i = 0; i < 11; ++i)
    for (const char* part : {"bottle_skin_", "bottle_mask_", "bottle_cap_"})
      wanted.push_back(part + std::to_string(i));
  for (int i = 0; i < 8; ++i) wanted.push_back("background_" + std::to_string(i));
  for (const std::string& w : wanted) EXPECT_TRUE(names.count(w)) << "missing sprite " << w;
}

TEST(Assets, EveryClipInTheManifestHasItsStatedLengthAndFormat) {
  nlohmann::json m = read_json(kData / "audio/manifest.json");
  ASSERT_TRUE(m.is_object() && m["clips"].is_array());
  std::set<std::string> names;
  for (const auto& c : m["clips"]) {
    std::string name = c.value("name", "");
    SCOPED_TRACE(name);
    names.insert(name);
    std::string wav = read_file(kData / "audio" / c.value("file", ""));
    // 44 bytes is the header size when the data chunk directly follows a 16-byte format chunk. A
    // file with another chunk in between fails the "data" check at offset 36.
    ASSERT_GE(wav.size(), 44u);
    ASSERT_EQ(wav.substr(0, 4), "RIFF");
    ASSERT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 24), c["sample_rate"].get<uint32_t>());
    EXPECT_EQ(uint8_t(wav[22]), 1) << "mono";
    EXPECT_EQ(uint8_t(wav[34]), 16) << "16-bit";
    ASSERT_EQ(wav.substr(36, 4), "data");
    // One channel of 16 bits takes two bytes a sample, so 1000 samples mean 2000 data bytes and a
    // file of 2044.
    EXPECT_EQ(le32(wav, 40), c["samples"].get<uint32_t>() * 2);
    EXPECT_EQ(wav.size(), 44 + c["samples"].get<size_t>() * 2);
  }
  // The sound manager's clips by their own names, and the star sound.
  for (const char* w :
       {"Music", "errormessage", "RewardMessage", "ButtonClickSound", "ButtonSound",
        "waterdropsound", "levelcompeletesound", "bottlefillsound", "confettiparticle", "star"})
    EXPECT_TRUE(names.count(w)) << "missing clip " << w;
}

TEST(Assets, PicturesAndSoundsStayWithinTheDownloadBudget) {
  uintmax_t total = 0;
  for (const char* folder : {"art", "audio"})
    for (const auto& e : fs::directory_iterator(kData / folder)) total += e.file_size();
  // The limit is 3145728 bytes for both folders together, and the manifests lying in them count
  // too.
  EXPECT_LE(total, 3u * 1024 * 1024);
}

}  // namespace
