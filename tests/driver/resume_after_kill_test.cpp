// A game killed mid-level brings the level back exactly: the real game plays pours,
// is killed once the preference file holds them, and the next start opens the same
// board with the same undo record, which then takes every pour back to the first board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "engine/platform/preference_store.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/decant-resume-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

pid_t start_game(const fs::path& data, const std::string& script, const fs::path& out) {
  const fs::path script_file = data.parent_path() / (data.filename().string() + ".script");
  std::ofstream(script_file) << script;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = DECANT_PATH;
  std::string data_dir = data.string();
  std::string script_path = script_file.string();
  std::string headless = "--headless", data_flag = "--data-dir", script_flag = "--script";
  char* argv[] = {program.data(),  headless.data(),    data_flag.data(),
                  data_dir.data(), script_flag.data(), script_path.data(), nullptr};
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? child : -1;
}

// The board saved in the preference file as it is on disk now, or nullopt.
std::optional<nlohmann::json> saved_board(const fs::path& data) {
  std::ifstream in(data / engine::FilePreferenceStore::file_name, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  const auto values = engine::FilePreferenceStore::decode(text.str());
  if (!values) return std::nullopt;
  const auto found = values->find("resumeBoard");
  if (found == values->end()) return std::nullopt;
  const auto* record = std::get_if<std::string>(&found->second);
  if (!record) return std::nullopt;
  const nlohmann::json saved = nlohmann::json::parse(*record, nullptr, false);
  if (!saved.is_object() || !saved.contains("board") || !saved["board"].is_string())
    return std::nullopt;
  return nlohmann::json::parse(saved["board"].get<std::string>(), nullptr, false);
}

// The "session" of every board dump the game printed, in order.
std::vector<nlohmann::json> dumped_sessions(const fs::path& out) {
  std::vector<nlohmann::json> sessions;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != '{') continue;
    const nlohmann::json dump = nlohmann::json::parse(line, nullptr, false);
    if (dump.contains("board") && dump["board"].contains("session"))
      sessions.push_back(dump["board"]["session"]);
  }
  return sessions;
}

constexpr const char* kTwoPoursOfLevel2 =
    "pref GDPR 1\n"
    "pref levelvalue1 2\n"
    "screen GamePlay\n"
    "wait 1\n"
    "tap Board/Grid0/Slot1/Bottle\nframes 2\ntap Board/Grid0/Slot2/Bottle\nwait 3\n"
    "tap Board/Grid0/Slot0/Bottle\nframes 2\ntap Board/Grid0/Slot1/Bottle\nwait 3\n";

struct KillCase {
  const char* name;
  std::string before_kill;  // played after the two pours, then the game runs on
  std::size_t undos;        // pours in the saved undo record
  bool last_pour_fills;     // the last pour filled a bottle: undo stops before it
};

TEST(ResumeAfterKill, TheBoardAndItsUndoRecordComeBackExactly) {
  const KillCase cases[] = {
      {"at rest", "", 2, false},
      // A third pour begun: it is saved as it will end, from its first frame on. It fills a
      // bottle, so the record before it goes (undo never passes a filling pour).
      {"third pour begun",
       "tap Board/Grid0/Slot0/Bottle\nframes 2\ntap Board/Grid0/Slot2/Bottle\nframes 1\n", 0,
       true},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::create_directories(data);
    const pid_t game = start_game(data, std::string(kTwoPoursOfLevel2) + c.before_kill +
                                            "wait 100000\n",
                                  dir.path() / "first.out");
    ASSERT_GT(game, 0);
    // Kill as soon as the file holds the pours: what a player loses is what was not saved.
    std::optional<nlohmann::json> on_disk;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      on_disk = saved_board(data);
      if (on_disk && on_disk->value("undo", nlohmann::json::array()).size() == c.undos &&
          on_disk->value("undo_stopped_by_fill", false) == c.last_pour_fills)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(game, SIGKILL);
    int status = 0;
    ::waitpid(game, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(on_disk.has_value());
    ASSERT_EQ((*on_disk)["undo"].size(), c.undos);
    EXPECT_TRUE((*on_disk)["pours"].empty());  // a pour in flight is saved as it ends
    EXPECT_EQ((*on_disk)["undo_stopped_by_fill"].get<bool>(), c.last_pour_fills);

    // The next start opens the level: the same board, then undo as far as it may go.
    std::string replay = "pref GDPR 1\nscreen GamePlay\nwait 1\ndump Board\n";
    const std::size_t undoable = c.last_pour_fills ? 0 : c.undos;
    for (std::size_t i = 0; i < undoable; ++i) replay += "tap Canvas/ToolBar/UndoButton\nwait 0.5\n";
    replay += "dump Board\n";
    const pid_t again = start_game(data, replay, dir.path() / "second.out");
    ASSERT_GT(again, 0);
    ::waitpid(again, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::vector<nlohmann::json> sessions = dumped_sessions(dir.path() / "second.out");
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0], *on_disk);
    if (c.last_pour_fills) {
      // A filled bottle stays filled: the Undo control takes nothing back.
      EXPECT_EQ(sessions[1], *on_disk);
      int filled = 0;
      for (const nlohmann::json& bottle : sessions[1]["bottles"]) filled += bottle["filled"].get<bool>();
      EXPECT_EQ(filled, 1);
    } else {
      EXPECT_TRUE(sessions[1]["undo"].empty());
      ASSERT_EQ(sessions[1]["bottles"].size(), sessions[1]["first_board"].size());
      for (std::size_t i = 0; i < sessions[1]["bottles"].size(); ++i) {
        const nlohmann::json& now = sessions[1]["bottles"][i];
        const nlohmann::json& first = sessions[1]["first_board"][i];
        EXPECT_EQ(now["layers"], first["layers"]) << "bottle " << i;
      }
    }
  }
}

}  // namespace
