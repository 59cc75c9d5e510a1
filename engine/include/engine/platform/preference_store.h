// The persistent key-value store of the player's device values: 32-bit integers and
// strings under text keys. Reading an absent key (or one holding the other type) gives
// the caller's default; nothing here can fail from the game's point of view.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

namespace engine {

using PreferenceValue = std::variant<std::int32_t, std::string>;

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;

  virtual std::int32_t get_int(std::string_view key, std::int32_t fallback = 0) const = 0;
  virtual std::string get_string(std::string_view key, std::string_view fallback = "") const = 0;
  virtual void set_int(std::string_view key, std::int32_t value) = 0;
  virtual void set_string(std::string_view key, std::string_view value) = 0;
  virtual bool has_key(std::string_view key) const = 0;
  virtual void delete_key(std::string_view key) = 0;
  virtual void delete_all() = 0;
  // Makes every earlier write permanent before returning. Front ends call it when the
  // application is paused or closed; the game never needs to.
  virtual void flush() = 0;

  // Every key and value, for the headless driver's dump and for tests.
  virtual std::map<std::string, PreferenceValue, std::less<>> snapshot() const = 0;
};

// Values in memory only: tests, and the fallback when nothing else is set up.
class MemoryPreferenceStore : public PreferenceStore {
 public:
  std::int32_t get_int(std::string_view key, std::int32_t fallback = 0) const override;
  std::string get_string(std::string_view key, std::string_view fallback = "") const override;
  void set_int(std::string_view key, std::int32_t value) override;
  void set_string(std::string_view key, std::string_view value) override;
  bool has_key(std::string_view key) const override;
  void delete_key(std::string_view key) override;
  void delete_all() override;
  void flush() override {}
  std::map<std::string, PreferenceValue, std::less<>> snapshot() const override;

 protected:
  // Called after every change, outside the lock.
  virtual void changed() {}
  void replace_all(std::map<std::string, PreferenceValue, std::less<>> values);

  mutable std::mutex values_mutex_;
  std::map<std::string, PreferenceValue, std::less<>> values_;
};

// The store kept in one file. Writes are coalesced: the first change of a frame posts a
// save to the main thread's queue, which snapshots the values there (so a save never
// holds half of what one frame wrote) and hands the bytes to a writer thread. flush()
// and destruction save at once. Each save replaces the file atomically, and the file
// carries a length and CRC-32 footer so a damaged or foreign file is recognised: it is
// moved aside as "<name>.corrupt-<time>", reported in one log line, and the store starts
// from whatever could still be read, or empty.
class FilePreferenceStore final : public MemoryPreferenceStore {
 public:
  static constexpr const char* file_name = "preferences.json";

  // Loads `path` (a missing file is a fresh store). Destroy on the main thread.
  explicit FilePreferenceStore(std::filesystem::path path);
  ~FilePreferenceStore() override;

  void flush() override;
  const std::filesystem::path& path() const { return path_; }

  // The file's text for these values, and the reverse; exposed for tests and tools.
  static std::string encode(const std::map<std::string, PreferenceValue, std::less<>>& values);
  // Nullopt when the footer is missing or does not match the text.
  static std::optional<std::map<std::string, PreferenceValue, std::less<>>> decode(
      std::string_view file_text);

 protected:
  void changed() override;

 private:
  struct Snapshot {
    std::string bytes;
    std::uint64_t sequence = 0;
  };
  void load();
  Snapshot take_snapshot();
  void save(const Snapshot& snapshot);
  void queue_for_writer();
  void writer_loop();

  std::filesystem::path path_;
  std::shared_ptr<FilePreferenceStore*> alive_;  // posted saves hold it weakly

  std::mutex state_mutex_;  // guards the fields below
  std::uint64_t change_sequence_ = 0;
  std::uint64_t written_sequence_ = 0;
  bool save_posted_ = false;
  std::optional<Snapshot> for_writer_;
  bool stopping_ = false;
  bool save_failing_ = false;
  std::condition_variable writer_wake_;

  std::mutex io_mutex_;  // one save at a time, in sequence order
  std::thread writer_;
};

// The store of a data directory: "<data_dir>/preferences.json".
std::unique_ptr<PreferenceStore> open_preference_store(const std::filesystem::path& data_dir);

}  // namespace engine
