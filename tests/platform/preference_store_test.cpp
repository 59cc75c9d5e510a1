// The preference store: values, persistence, damaged files, and survival of a process
// killed in the middle of saving.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/platform/atomic_file.h"
#include "engine/platform/preference_store.h"

namespace fs = std::filesystem;
using engine::FilePreferenceStore;
using engine::MemoryPreferenceStore;

namespace {

// A fresh directory per test, removed afterwards.
class TempDir {
 public:
  // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
  // array and not a pointer to a literal.
  TempDir() {
    char pattern[] = "/tmp/decant-prefs-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path file() const { return path_ / FilePreferenceStore::file_name; }

 private:
  fs::path path_;
};

std::vector<fs::path> corrupt_copies(const fs::path& dir) {
  std::vector<fs::path> found;
  for (auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().find(".corrupt-") != std::string::npos)
      found.push_back(entry.path());
  return found;
}

// Each comparison gives true or false, which adds 1 or 0, so lines of other levels leave the count
// alone.
int error_lines(const std::vector<engine::log::Line>& lines) {
  int count = 0;
  for (auto& line : lines) count += line.level == engine::log::Level::error;
  return count;
}

// Puts exact bytes on disk without going through encode(), which is how the tests plant damaged
// files. The unnamed stream closes at the end of the statement, so the file is complete on return.
void write_raw(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(PreferenceStore, ValuesDefaultsAndTypes) {
  MemoryPreferenceStore store;
  EXPECT_EQ(store.get_int("absent", 3), 3);
  EXPECT_EQ(store.get_string("absent", "fallback"), "fallback");
  EXPECT_FALSE(store.has_key("absent"));

  store.set_int("n", -7);
  store.set_int("max", INT32_MAX);
  store.set_string("s", "ünïcode text");
  // An empty text is still a stored value: has_key() must tell it apart from a key that was never
  // set.
  store.set_string("empty", "");
  EXPECT_EQ(store.get_int("n", 0), -7);
  EXPECT_EQ(store.get_int("max"), INT32_MAX);
  EXPECT_EQ(store.get_string("s"), "ünïcode text");
  EXPECT_TRUE(store.has_key("empty"));
  // A key holding the other type reads as absent, and setting replaces the type.
  EXPECT_EQ(store.get_int("s", 42), 42);
  EXPECT_EQ(store.get_string("n", "x"), "x");
  store.set_string("n", "now text");
  EXPECT_EQ(store.get_int("n", 1), 1);
  EXPECT_EQ(store.get_string("n"), "now text");
}

TEST(PreferenceStore, DeleteKeyAndDeleteAll) {
  MemoryPreferenceStore store;
  store.set_int("a", 1);
  store.set_int("b", 2);
  store.delete_key("a");
  // Deleting a key that does not exist must leave the others as they are.
  store.delete_key("never-there");
  EXPECT_FALSE(store.has_key("a"));
  EXPECT_EQ(store.get_int("b"), 2);
  store.delete_all();
  EXPECT_TRUE(store.snapshot().empty());
}

// Whole files as they are (zero bytes and all, past any buffer's size), and none
// where there is no readable file.
TEST(ReadWholeFile, GivesTheBytesOrNothing) {
  TempDir dir;
  std::string bytes(100000, '\0');
  // The pattern repeats every 251 bytes and includes zeros. As 251 does not divide the usual
  // power-of-two buffer sizes, a chunk that is dropped, doubled or swapped would not line up with
  // the expected bytes.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  const struct {
    const char* name;
    std::string contents;
  } files[] = {{"empty", ""}, {"large", bytes}, {"text", "{\"a\": 1}\n"}};
  for (const auto& f : files) {
    ASSERT_TRUE(engine::write_file_atomically(dir.path() / f.name, f.contents).empty());
    auto read = engine::read_whole_file(dir.path() / f.name);
    ASSERT_TRUE(read.has_value()) << f.name;
    EXPECT_EQ(*read, f.contents) << f.name;
  }
  EXPECT_FALSE(engine::read_whole_file(dir.path() / "missing").has_value());
  EXPECT_FALSE(engine::read_whole_file(dir.path()).has_value());  // a directory
}

TEST(FilePreferenceStore, SurvivesReopenWithEveryChange) {
  TempDir dir;
  {
    // This function takes the directory, while the class below takes the file. Reading the values
    // back through dir.file() shows that both mean the same place.
    auto store = engine::open_preference_store(dir.path());
    store->set_int("hintpref", 5);
    store->set_string("bottlelockfile", "10000000000");
    store->set_int("gone", 1);
    store->delete_key("gone");
  }  // destruction saves
  {
    FilePreferenceStore store(dir.file());
    EXPECT_EQ(store.get_int("hintpref"), 5);
    EXPECT_EQ(store.get_string("bottlelockfile"), "10000000000");
    EXPECT_FALSE(store.has_key("gone"));
    store.delete_all();
    // The explicit flush saves the emptied store. Emptiness has to persist as well, or the old
    // keys would return on the next open.
    store.flush();
  }
  FilePreferenceStore reopened(dir.file());
  EXPECT_TRUE(reopened.snapshot().empty());
}

TEST(FilePreferenceStore, SavesAfterAFrameWithoutFlush) {
  TempDir dir;
  FilePreferenceStore store(dir.file());
  store.set_int("coinsvalue", 250);
  store.set_int("coinsvalue", 260);  // coalesced into the same save
  // Nothing here calls flush(), so the save may finish some time after this drain. The loop below
  // therefore polls the file for up to 200 times 10 ms, about two seconds, and stops as soon as
  // the key can be decoded from it.
  engine::main_thread::drain();
  std::optional<std::map<std::string, engine::PreferenceValue, std::less<>>> on_disk;
  for (int i = 0; i < 200 && !(on_disk && on_disk->count("coinsvalue")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (auto text = engine::read_whole_file(dir.file()))
      on_disk = FilePreferenceStore::decode(*text);
  }
  ASSERT_TRUE(on_disk);
  // Of the two values set before the drain, the later one must be on disk.
  EXPECT_EQ(std::get<int32_t>(on_disk->at("coinsvalue")), 260);
}

TEST(FilePreferenceStore, DamagedFileIsMovedAsideWithOneLogLine) {
  std::string good = FilePreferenceStore::encode({{"hintpref", 9}, {"name", std::string("x")}});
  std::string flipped = good;
  // The first '9' in the text is the value of hintpref, so the change turns 9 into 8 and leaves
  // well-formed JSON of the same length. Only the checksum can reveal it.
  flipped[good.find('9')] = '8';  // same length, wrong checksum
  struct Case {
    const char* name;
    std::string bytes;
    // How many keys the store still holds after opening the damaged file. Text that no longer
    // reads as JSON gives 0; JSON that reads but fails the footer check keeps its keys.
    size_t recovered;
  };
  const Case cases[] = {
      {"torn in the middle", good.substr(0, good.size() / 2), 0},
      {"one byte changed", flipped, 2},  // the JSON still reads: take what it says
      {"empty", "", 0},
      {"binary noise", std::string("\x00\xff\x13garbage", 10), 0},
      {"hand-edited, no footer", R"({"int":{"hintpref":4},"str":{}})", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_raw(dir.file(), c.bytes);
    engine::log::clear_recent();
    {
      FilePreferenceStore store(dir.file());
      EXPECT_EQ(store.snapshot().size(), c.recovered);
      EXPECT_EQ(store.get_int("absent", 3), 3);
      // Taking the lines also empties the log, so the error count after the second open covers
      // that open alone.
      auto lines = engine::log::take_recent();
      EXPECT_EQ(error_lines(lines), 1);
      // Together with the error count this rules out extra lines of any level: one damaged file
      // gives one message.
      EXPECT_EQ(lines.size(), 1u);
      EXPECT_EQ(corrupt_copies(dir.path()).size(), 1u);
      // This change gives the store something to save when the scope ends. The reopen below then
      // finds a fresh, valid file in place of the one moved aside.
      store.set_int("after", 1);
    }
    // The store repairs itself: the next start reads cleanly.
    FilePreferenceStore again(dir.file());
    EXPECT_EQ(again.get_int("after"), 1);
    EXPECT_EQ(error_lines(engine::log::take_recent()), 0);
  }
}

TEST(FilePreferenceStore, AnUnwritablePlaceIsReportedOnceAndValuesStayUsable) {
  TempDir dir;
  // An ordinary file stands where a directory is needed, so nothing can be created beneath it.
  // Unlike a permission change, this fails for root too.
  write_raw(dir.path() / "not-a-directory", "x");
  engine::log::clear_recent();
  {
    FilePreferenceStore store(dir.path() / "not-a-directory" / FilePreferenceStore::file_name);
    // Five separate saves fail, yet the value in memory must follow every set_int() and end at 4.
    for (int i = 0; i < 5; ++i) {
      store.set_int("hintpref", i);
      store.flush();
    }
    EXPECT_EQ(store.get_int("hintpref"), 4);
  }
  // Counted after the scope has closed, so a further failed save during destruction would show up
  // here as a second error.
  EXPECT_EQ(error_lines(engine::log::take_recent()), 1);
}

TEST(FilePreferenceStore, FormatRejectsForeignFooters) {
  std::string good = FilePreferenceStore::encode({{"a", 1}});
  ASSERT_TRUE(FilePreferenceStore::decode(good));
  EXPECT_FALSE(FilePreferenceStore::decode(good + "trailing"));
  // Losing even the last byte must be noticed, since a file cut short can end anywhere.
  EXPECT_FALSE(FilePreferenceStore::decode(good.substr(0, good.size() - 1)));
  std::string longer = good;
  // Whitespace between tokens means nothing to JSON, but the text is now one byte longer than the
  // footer vouches for, so decode() must refuse it.
  longer.insert(1, " ");
  EXPECT_FALSE(FilePreferenceStore::decode(longer));
}

// A child writes complete generations of keys in a loop and is killed at a random moment;
// every reopen must show one whole generation, never older than the last one seen.
TEST(FilePreferenceStore, KilledWriterNeverLeavesATornStore) {
  // One directory serves all the rounds. Each child carries on from what the killed one before it
  // left, so damage from any round would reach the next open.
  TempDir dir;
  // The fixed seed repeats the same delays on every run, though the point where a kill lands still
  // depends on scheduling.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_us(0, 12000);
  int last_generation = 0;
  int torn = 0;
  for (int round = 0; round < 200; ++round) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, and the child's copy of the
    // read end is closed by the next action.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // argv needs writable char pointers, so the two texts live in local strings that outlast the
    // spawn call.
    std::string program = STORE_WRITER_PATH;
    std::string directory = dir.path().string();
    char* argv[] = {program.data(), directory.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char ready[8];
    // Blocks until the child writes. The parent has already closed its own write end, so a child
    // that dies early gives end of file, a result of 0, and the assertion fails instead of
    // hanging.
    ASSERT_GT(::read(out[0], ready, sizeof ready), 0);  // the child has opened the store
    ::close(out[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must have died from the signal. One that ended by itself was not writing when the
    // kill came, and the round would prove nothing. Having waited for it, the parent also knows
    // that nobody else is writing when it opens the store.
    ASSERT_TRUE(WIFSIGNALED(status));

    engine::log::clear_recent();
    FilePreferenceStore store(dir.file());
    int generation = store.get_int("generation", 0);
    auto lines = engine::log::take_recent();
    // A damaged file logs an error on opening, so a round without errors is the first sign of a
    // whole store.
    bool whole = error_lines(lines) == 0;
    // Generation 0 is the empty store of a child killed before its first save.
    int absent = generation == 0 ? 0 : -1;
    // All twelve keys must equal the generation. In generation 7 a missing k3 reads as -1 and
    // fails; in generation 0 a missing key reads as 0 and passes.
    for (int k = 0; k < 12; ++k)
      whole = whole && store.get_int("k" + std::to_string(k), absent) == generation;
    // rfind with position 0 tests only the beginning of the text. The closing "x" ends the number,
    // so "generation 12x" cannot pass for generation 1.
    if (generation > 0)
      whole = whole && store.get_string("text").rfind(
                           "generation " + std::to_string(generation) + "x", 0) == 0;
    whole = whole && generation >= last_generation;
    // Only the first bad round prints the stored numbers and the log; later ones are just counted.
    if (!whole && torn == 0) {
      std::string seen;
      for (auto& [key, value] : store.snapshot())
        if (auto* i = std::get_if<int32_t>(&value)) seen += key + "=" + std::to_string(*i) + " ";
      for (auto& line : lines) seen += "| " + line.message;
      ADD_FAILURE() << "round " << round << ", last generation " << last_generation << ": " << seen;
    }
    torn += !whole;
    // Updated even after a bad round, so the next one is compared with what was really found on
    // disk.
    last_generation = generation;
  }
  EXPECT_EQ(torn, 0);
  EXPECT_TRUE(corrupt_copies(dir.path()).empty());
  // More than 200 generations in 200 rounds means the children averaged over one saved generation
  // each.
  EXPECT_GT(last_generation, 200);  // the kills really landed while writing
}
