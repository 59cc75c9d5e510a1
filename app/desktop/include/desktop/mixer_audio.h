// The runtime's sound sources on SDL2_mixer. Each source owns one mixer channel for
// its current clip; one-shots take any free channel and stay tied to their source, so
// muting a source silences them too. Without an audio device every call still keeps
// its state, and nothing is heard.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/audio.h"

struct Mix_Chunk;

namespace desktop {

class MixerAudio;

// Clip names to sound files: "clip name" -> file, from the audio manifest.
using ClipFiles = std::map<std::string, std::filesystem::path>;

// Reads `dir`/manifest.json ({"clips": {"name": "file.wav"}} or {"name": "file.wav"},
// or a list of {"name", "file"}) and, for clips it does not name, every *.wav by stem.
ClipFiles load_clip_files(const std::filesystem::path& dir);

class MixerAudio final : public engine::Audio {
 public:
  explicit MixerAudio(ClipFiles clips);
  ~MixerAudio() override;
  MixerAudio(const MixerAudio&) = delete;
  MixerAudio& operator=(const MixerAudio&) = delete;

  std::shared_ptr<engine::AudioSource> create_source(const std::string& name) override;
  bool has_device() const { return open_; }

  // The clip's samples at `pitch` (1 = as recorded), loaded on first use; null when the
  // clip is unknown or unreadable (logged once).
  Mix_Chunk* chunk(const std::string& clip, float pitch);
  // A free channel for a one-shot, growing the channel pool when all are busy.
  int free_channel();
  void release_channel(int channel);

 private:
  struct ChunkKey {
    std::string clip;
    int pitch_milli;
    friend bool operator<(const ChunkKey& a, const ChunkKey& b) {
      return a.clip != b.clip ? a.clip < b.clip : a.pitch_milli < b.pitch_milli;
    }
  };

  ClipFiles clips_;
  std::map<ChunkKey, Mix_Chunk*> chunks_;
  std::map<std::string, bool> reported_;
  std::vector<bool> reserved_;  // channel -> owned by a source's current clip
  bool open_ = false;
  bool started_audio_ = false;
  int frequency_ = 44100;
  unsigned short format_ = 0;
  int channels_ = 2;
};

}  // namespace desktop
