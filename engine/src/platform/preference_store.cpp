// The preference store in memory and in its file. The file is JSON followed by a footer
// line "#crc32=XXXXXXXX length=N" over the JSON text, written by atomic replacement.
#include "engine/platform/preference_store.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/platform/atomic_file.h"
#include "engine/platform/time_text.h"

namespace engine {

using ValueMap = std::map<std::string, PreferenceValue, std::less<>>;

// ---- in memory ----

std::int32_t MemoryPreferenceStore::get_int(std::string_view key, std::int32_t fallback) const {
  std::lock_guard lock(values_mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  if (auto* value = std::get_if<std::int32_t>(&it->second)) return *value;
  return fallback;
}

std::string MemoryPreferenceStore::get_string(std::string_view key,
                                              std::string_view fallback) const {
  std::lock_guard lock(values_mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::string(fallback);
  if (auto* value = std::get_if<std::string>(&it->second)) return *value;
  return std::string(fallback);
}

void MemoryPreferenceStore::set_int(std::string_view key, std::int32_t value) {
  {
    std::lock_guard lock(values_mutex_);
    values_.insert_or_assign(std::string(key), value);
  }
  changed();
}

void MemoryPreferenceStore::set_string(std::string_view key, std::string_view value) {
  {
    std::lock_guard lock(values_mutex_);
    values_.insert_or_assign(std::string(key), std::string(value));
  }
  changed();
}

bool MemoryPreferenceStore::has_key(std::string_view key) const {
  std::lock_guard lock(values_mutex_);
  return values_.find(key) != values_.end();
}

void MemoryPreferenceStore::delete_key(std::string_view key) {
  {
    std::lock_guard lock(values_mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
  }
  changed();
}

void MemoryPreferenceStore::delete_all() {
  {
    std::lock_guard lock(values_mutex_);
    values_.clear();
  }
  changed();
}

ValueMap MemoryPreferenceStore::snapshot() const {
  std::lock_guard lock(values_mutex_);
  return values_;
}

void MemoryPreferenceStore::replace_all(ValueMap values) {
  std::lock_guard lock(values_mutex_);
  values_ = std::move(values);
}

// ---- file format ----

namespace {

constexpr std::string_view footer_mark = "\n#crc32=";

// Fills `out` from the JSON body; returns how many entries had to be dropped.
int read_values(const nlohmann::json& body, ValueMap& out) {
  int dropped = 0;
  if (!body.is_object()) return 1;
  if (auto ints = body.find("int"); ints != body.end() && ints->is_object()) {
    for (auto& [key, value] : ints->items()) {
      if (value.is_number_integer() && value.get<long long>() >= INT32_MIN &&
          value.get<long long>() <= INT32_MAX)
        out.insert_or_assign(key, static_cast<std::int32_t>(value.get<long long>()));
      else
        ++dropped;
    }
  }
  if (auto strings = body.find("str"); strings != body.end() && strings->is_object()) {
    for (auto& [key, value] : strings->items()) {
      if (value.is_string())
        out.insert_or_assign(key, value.get<std::string>());
      else
        ++dropped;
    }
  }
  return dropped;
}

}  // namespace

std::string FilePreferenceStore::encode(const ValueMap& values) {
  nlohmann::json ints = nlohmann::json::object();
  nlohmann::json strings = nlohmann::json::object();
  for (const auto& [key, value] : values) {
    if (auto* i = std::get_if<std::int32_t>(&value))
      ints[key] = *i;
    else
      strings[key] = std::get<std::string>(value);
  }
  nlohmann::json body = {{"format", "decant-preferences/1"}, {"int", ints}, {"str", strings}};
  // Replacing invalid UTF-8 keeps a stray byte in a string from making the file unwritable.
  std::string text = body.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
  char footer[64];
  std::snprintf(footer, sizeof footer, "#crc32=%08x length=%zu\n", crc32(text), text.size());
  return text + "\n" + footer;
}

std::optional<ValueMap> FilePreferenceStore::decode(std::string_view file_text) {
  size_t mark = file_text.rfind(footer_mark);
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view text = file_text.substr(0, mark);
  unsigned crc = 0;
  size_t length = 0;
  char end = 0;
  std::string footer(file_text.substr(mark + 1));
  if (std::sscanf(footer.c_str(), "#crc32=%8x length=%zu%c", &crc, &length, &end) != 3 ||
      end != '\n' || mark + 1 + footer.find('\n') + 1 != file_text.size())
    return std::nullopt;
  if (length != text.size() || crc != crc32(text)) return std::nullopt;
  auto body = nlohmann::json::parse(text, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  ValueMap values;
  read_values(body, values);
  return values;
}

// ---- in its file ----

FilePreferenceStore::FilePreferenceStore(std::filesystem::path path)
    : path_(std::move(path)), alive_(std::make_shared<FilePreferenceStore*>(this)) {
  load();
  writer_ = std::thread([this] { writer_loop(); });
}

FilePreferenceStore::~FilePreferenceStore() {
  flush();
  {
    std::lock_guard lock(state_mutex_);
    stopping_ = true;
  }
  writer_wake_.notify_all();
  writer_.join();
  alive_.reset();
}

void FilePreferenceStore::load() {
  // Temporaries of an interrupted save are never the file itself; they can go.
  std::error_code ec;
  std::string prefix = path_.filename().string() + ".tmp-";
  std::filesystem::path dir = path_.parent_path().empty() ? "." : path_.parent_path();
  std::vector<std::filesystem::path> stale;
  for (auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) stale.push_back(entry.path());
  for (auto& file : stale) std::filesystem::remove(file, ec);

  auto text = read_whole_file(path_);
  if (!text && !std::filesystem::exists(path_, ec)) return;  // a fresh store
  if (text) {
    if (auto values = decode(*text)) {
      replace_all(std::move(*values));
      return;
    }
  }

  // Damaged, foreign or unreadable: keep it for inspection (a later save must not
  // destroy it) and take what can still be read, which is everything when only the
  // footer is missing (a hand-edited file).
  ValueMap recovered;
  if (text) {
    size_t mark = text->rfind(footer_mark);
    auto body = nlohmann::json::parse(mark == std::string::npos ? *text : text->substr(0, mark),
                                      nullptr, false);
    if (!body.is_discarded()) read_values(body, recovered);
  }
  std::filesystem::path aside = path_;
  aside +=
      ".corrupt-" +
      format_compact(time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
  std::filesystem::rename(path_, aside, ec);
  log::error("preference store " + path_.string() + (text ? " is damaged" : " cannot be read") +
             "; moved to " + aside.filename().string() +
             (ec ? " (failed: " + ec.message() + ")" : "") + "; recovered " +
             std::to_string(recovered.size()) + " values");
  replace_all(std::move(recovered));
  // Write what we have so the next start does not see the damage again.
  std::lock_guard lock(state_mutex_);
  ++change_sequence_;
}

void FilePreferenceStore::changed() {
  bool post = false;
  {
    std::lock_guard lock(state_mutex_);
    ++change_sequence_;
    if (!save_posted_) save_posted_ = post = true;
  }
  if (post) {
    main_thread::post([alive = std::weak_ptr<FilePreferenceStore*>(alive_)] {
      if (auto self = alive.lock()) (*self)->queue_for_writer();
    });
  }
  // A stalled main loop must not keep writes in memory forever.
  writer_wake_.notify_all();
}

FilePreferenceStore::Snapshot FilePreferenceStore::take_snapshot() {
  // Sequence first, then values: a change landing between the two is in the bytes and
  // only makes a later save redundant, never lost.
  std::uint64_t sequence;
  {
    std::lock_guard lock(state_mutex_);
    sequence = change_sequence_;
    save_posted_ = false;
  }
  return Snapshot{encode(snapshot()), sequence};
}

void FilePreferenceStore::queue_for_writer() {
  Snapshot snap = take_snapshot();
  {
    std::lock_guard lock(state_mutex_);
    if (snap.sequence <= written_sequence_) return;
    for_writer_ = std::move(snap);
  }
  writer_wake_.notify_all();
}

void FilePreferenceStore::save(const Snapshot& snap) {
  std::lock_guard io(io_mutex_);
  {
    std::lock_guard lock(state_mutex_);
    if (snap.sequence <= written_sequence_) return;
  }
  std::string error = write_file_atomically(path_, snap.bytes);
  std::lock_guard lock(state_mutex_);
  if (!error.empty()) {
    // Once per run of failures, not once per frame of writes.
    if (!save_failing_)
      log::error("cannot save the preference store " + path_.string() + ": " + error);
    save_failing_ = true;
    return;
  }
  if (save_failing_) log::info("preference store " + path_.string() + " saved again");
  save_failing_ = false;
  written_sequence_ = std::max(written_sequence_, snap.sequence);
}

void FilePreferenceStore::flush() {
  {
    std::lock_guard lock(state_mutex_);
    if (change_sequence_ <= written_sequence_) return;
  }
  save(take_snapshot());
}

void FilePreferenceStore::writer_loop() {
  using namespace std::chrono_literals;
  std::unique_lock lock(state_mutex_);
  while (!stopping_) {
    if (for_writer_) {
      Snapshot snap = std::move(*for_writer_);
      for_writer_.reset();
      lock.unlock();
      save(snap);
      lock.lock();
      continue;
    }
    bool dirty = change_sequence_ > written_sequence_;
    if (!dirty) {
      writer_wake_.wait(lock);
      continue;
    }
    // Dirty but no snapshot from the main thread yet: give the frame loop two seconds,
    // then save from here.
    if (!writer_wake_.wait_for(lock, 2s, [this] { return stopping_ || for_writer_.has_value(); })) {
      lock.unlock();
      save(take_snapshot());
      lock.lock();
    }
  }
}

std::unique_ptr<PreferenceStore> open_preference_store(const std::filesystem::path& data_dir) {
  return std::make_unique<FilePreferenceStore>(data_dir / FilePreferenceStore::file_name);
}

}  // namespace engine
