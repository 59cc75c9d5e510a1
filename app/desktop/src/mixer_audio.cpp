// SDL2_mixer sound sources. Pitch is done by resampling the clip once per pitch value
// (the mixer has no pitch of its own); the resampled clips are kept for reuse.
#include "desktop/mixer_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/log.h"

namespace desktop {

namespace {
// Plays the game's clips through SDL2_mixer, with the channels split in two: a reserved block at
// the front, one channel per source, and a pool behind it for one-shots. A source asks MixerAudio
// for a clip's samples at its pitch, and MixerAudio loads or resamples them, keeps them and owns
// them until it is destroyed. Sources hold a plain pointer back to it, which its destructor
// clears, so a source may outlive the audio and then only keeps its state.
constexpr int kOneShotChannels = 16;
}

ClipFiles load_clip_files(const std::filesystem::path& dir) {
  ClipFiles files;
  std::error_code ec;
  const auto manifest = dir / "manifest.json";
  if (std::filesystem::exists(manifest, ec)) {
    std::ifstream in(manifest);
    // Parsing without exceptions: bad JSON gives a discarded value, and the folder scan below
    // still finds the sounds.
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded()) {
      engine::log::warning("audio: " + manifest.filename().string() +
                           " is not valid JSON; using the sound files by name");
    } else {
      const nlohmann::json& clips = doc.contains("clips") ? doc["clips"] : doc;
      auto add = [&](const std::string& name, const nlohmann::json& entry) {
        std::string file;
        if (entry.is_string())
          file = entry.get<std::string>();
        else if (entry.is_object() && entry.contains("file") && entry["file"].is_string())
          file = entry["file"].get<std::string>();
        // Only names below the audio folder: a manifest must not reach elsewhere.
        const std::filesystem::path rel(file);
        // The test is per path part: "sub/../a.wav" is dropped, while "a..b.wav" passes. Absolute
        // paths are refused because joining one to the folder would replace the folder.
        if (file.empty() || rel.is_absolute() ||
            std::any_of(rel.begin(), rel.end(), [](const auto& part) { return part == ".."; })) {
          return;
        }
        files[name] = dir / rel;
      };
      if (clips.is_object()) {
        for (auto it = clips.begin(); it != clips.end(); ++it) add(it.key(), it.value());
      } else if (clips.is_array()) {
        for (const auto& entry : clips) {
          if (entry.is_object() && entry.contains("name") && entry["name"].is_string())
            add(entry["name"].get<std::string>(), entry);
        }
      }
    }
  }
  // The error code turns a missing folder into an empty scan instead of an exception. Subfolders
  // are not searched.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".wav" || entry.path().extension() == ".ogg") {
      // emplace keeps an existing entry, so the manifest wins over a file of the same stem. If
      // a.wav and a.ogg are both present and unnamed there, the first one listed is used.
      files.emplace(entry.path().stem().string(), entry.path());
    }
  }
  return files;
}

class MixerSource final : public engine::AudioSource {
 public:
  MixerSource(MixerAudio* audio, std::string name, int channel)
      : audio_(audio), name_(std::move(name)), channel_(channel) {}
  ~MixerSource() override {
    // After detach the mixer may be closed, so it is left alone. Otherwise the channel is silenced
    // before it is given back, so its next owner starts quiet.
    if (audio_ && channel_ >= 0) {
      Mix_HaltChannel(channel_);
      audio_->release_channel(channel_);
    }
  }

  void detach() { audio_ = nullptr; }

  void set_clip(const std::string& clip) override {
    // Setting the same clip again does not interrupt it; a different one stops the current sound
    // and waits for play.
    if (clip == clip_) return;
    stop();
    clip_ = clip;
  }
  const std::string& clip() const override { return clip_; }

  void play() override {
    // Set before the device check, so the game sees the same state with or without sound. An empty
    // clip counts as not playing.
    playing_ = !clip_.empty();
    if (!playing_ || !audio_ || channel_ < 0) return;
    if (Mix_Chunk* chunk = audio_->chunk(clip_, pitch_)) {
      playing_chunk_ = chunk;
      Mix_Volume(channel_, effective_volume());
      // -1 repeats without end and 0 plays once. The loop flag is read only here, so changing it
      // takes effect at the next play.
      Mix_PlayChannel(channel_, chunk, loop_ ? -1 : 0);
    }
  }
  void stop() override {
    playing_ = false;
    playing_chunk_ = nullptr;
    if (audio_ && channel_ >= 0) Mix_HaltChannel(channel_);
  }
  bool is_playing() const override {
    if (!playing_) return false;
    // Without a device a started clip counts as playing until stopped.
    if (!audio_ || channel_ < 0 || !playing_chunk_) return true;
    return Mix_Playing(channel_) != 0 && Mix_GetChunk(channel_) == playing_chunk_;
  }
  void play_one_shot(const std::string& clip) override {
    if (!audio_ || clip.empty()) return;
    Mix_Chunk* chunk = audio_->chunk(clip, pitch_);
    if (!chunk) return;
    const int channel = audio_->free_channel();
    if (channel < 0) return;
    // A pool channel can still carry the volume of whichever source used it before, so it is set
    // before the sound starts.
    Mix_Volume(channel, effective_volume());
    if (Mix_PlayChannel(channel, chunk, 0) >= 0) {
      // Forgets one-shots whose channel has finished or now plays another chunk, which keeps the
      // list from growing with every sound.
      std::erase_if(one_shots_, [](const auto& s) {
        return Mix_Playing(s.first) == 0 || Mix_GetChunk(s.first) != s.second;
      });
      one_shots_.emplace_back(channel, chunk);
    }
  }

  void set_mute(bool mute) override {
    mute_ = mute;
    apply_volume();
  }
  bool mute() const override { return mute_; }
  void set_pitch(float pitch) override {
    // The limits keep the resampling step above zero and bound the size of a stretched clip to
    // about ten times the original.
    pitch_ = std::clamp(pitch, 0.1f, 4.0f);
    // A playing clip continues at the new pitch from the start, as a fresh sample.
    if (playing_ && loop_) play();
  }
  float pitch() const override { return pitch_; }
  void set_loop(bool loop) override { loop_ = loop; }
  bool loop() const override { return loop_; }
  void set_volume(float volume) override {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    apply_volume();
  }
  float volume() const override { return volume_; }

 private:
  int effective_volume() const {
    // Muting leaves volume_ alone, so unmuting brings back the old level. A volume of 0.5 gives 64
    // of the mixer's 128.
    return mute_ ? 0 : static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME));
  }
  void apply_volume() {
    if (!audio_) return;
    if (channel_ >= 0) Mix_Volume(channel_, effective_volume());
    for (const auto& [channel, chunk] : one_shots_) {
      // Pool channels are reused, so the chunk is compared as well, to leave a different sound now
      // on that channel at its own volume.
      if (Mix_Playing(channel) && Mix_GetChunk(channel) == chunk)
        Mix_Volume(channel, effective_volume());
    }
  }

  MixerAudio* audio_;
  std::string name_;
  // -1 when the source was made without an audio device.
  int channel_;
  std::string clip_;
  // Borrowed from MixerAudio's store; never freed here.
  Mix_Chunk* playing_chunk_ = nullptr;
  std::vector<std::pair<int, Mix_Chunk*>> one_shots_;
  bool playing_ = false;
  bool mute_ = false;
  bool loop_ = false;
  float pitch_ = 1;
  float volume_ = 1;
};

namespace {
// Sources created, so the audio can cut them loose when it closes first.
std::vector<std::weak_ptr<MixerSource>>& live_sources() {
  // Weak pointers, so being listed does not keep a source alive.
  static std::vector<std::weak_ptr<MixerSource>> sources;
  return sources;
}
}  // namespace

MixerAudio::MixerAudio(ClipFiles clips) : clips_(std::move(clips)) {
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      engine::log::info(std::string("audio: no audio device, the game runs silent: ") +
                        SDL_GetError());
      return;
    }
    // Remembered so that the destructor shuts down the audio subsystem only if it was started
    // here.
    started_audio_ = true;
  }
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    engine::log::info(std::string("audio: no audio device, the game runs silent: ") +
                      Mix_GetError());
    return;
  }
  open_ = true;
  int frequency = 0, channels = 0;
  Uint16 format = 0;
  // The device may open with another format than the one asked for, and the resampler depends on
  // the real sample format and channel count.
  Mix_QuerySpec(&frequency, &format, &channels);
  frequency_ = frequency;
  format_ = format;
  channels_ = channels;
  Mix_AllocateChannels(kOneShotChannels);
  Mix_ReserveChannels(0);
}

MixerAudio::~MixerAudio() {
  // Sources are detached first, then all channels halted, and only then are the chunks freed, so
  // nothing is still using the samples.
  for (auto& weak : live_sources()) {
    if (auto source = weak.lock()) source->detach();
  }
  live_sources().clear();
  if (open_) {
    Mix_HaltChannel(-1);
    for (auto& [key, chunk] : chunks_) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
  }
  chunks_.clear();
  if (started_audio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::shared_ptr<engine::AudioSource> MixerAudio::create_source(const std::string& name) {
  int channel = -1;
  if (open_) {
    // A source's own channel comes from the reserved block at the front, which
    // one-shots never take.
    auto it = std::find(reserved_.begin(), reserved_.end(), false);
    if (it == reserved_.end()) {
      reserved_.push_back(true);
      channel = static_cast<int>(reserved_.size()) - 1;
      // The first source gives 17 channels: 0 is its own and 1 to 16 serve one-shots.
      Mix_AllocateChannels(static_cast<int>(reserved_.size()) + kOneShotChannels);
      // This channel belonged to the one-shot pool until now and may still be sounding.
      Mix_HaltChannel(channel);
      Mix_ReserveChannels(static_cast<int>(reserved_.size()));
    } else {
      *it = true;
      // Reuses a released slot: if channels 0, 1 and 2 were given out and the owner of 1 is gone,
      // the next source gets 1.
      channel = static_cast<int>(it - reserved_.begin());
    }
  }
  auto source = std::make_shared<MixerSource>(this, name, channel);
  live_sources().push_back(source);
  std::erase_if(live_sources(), [](const auto& w) { return w.expired(); });
  return source;
}

void MixerAudio::release_channel(int channel) {
  // The slot is only marked free; it stays in the reserved block for a later source.
  if (channel >= 0 && channel < static_cast<int>(reserved_.size())) reserved_[channel] = false;
}

int MixerAudio::free_channel() {
  if (!open_) return -1;
  // Passing -1 asks for the current count without changing it.
  const int total = Mix_AllocateChannels(-1);
  for (int c = static_cast<int>(reserved_.size()); c < total; ++c) {
    if (Mix_Playing(c) == 0) return c;
  }
  Mix_AllocateChannels(total + 8);
  // The first of the eight new channels: with 20 channels and the pool busy, the count becomes 28
  // and channel 20 is returned.
  return total;
}

Mix_Chunk* MixerAudio::chunk(const std::string& clip, float pitch) {
  if (!open_) return nullptr;
  // Rounded to thousandths so that nearly equal pitches share one copy: 1.2 and 1.2001 both become
  // 1200.
  const int pitch_milli = static_cast<int>(std::lround(pitch * 1000.0f));
  ChunkKey key{clip, pitch_milli};
  if (auto it = chunks_.find(key); it != chunks_.end()) return it->second;

  if (pitch_milli != 1000) {
    // Recurses once at most, since pitch 1 skips this branch. Where resampling cannot be done, the
    // clip is returned at its recorded pitch and not stored under this key.
    Mix_Chunk* base = chunk(clip, 1.0f);
    if (!base) return nullptr;
    if (format_ != AUDIO_S16SYS || channels_ <= 0) return base;  // cannot resample this format
    const auto* samples = reinterpret_cast<const Sint16*>(base->abuf);
    const std::size_t frames = base->alen / (sizeof(Sint16) * channels_);
    const double step = pitch_milli / 1000.0;
    // A higher pitch means fewer frames: 44100 frames at pitch 2 become 22050.
    const std::size_t out_frames =
        std::max<std::size_t>(1, static_cast<std::size_t>(frames / step));
    const std::size_t bytes = out_frames * channels_ * sizeof(Sint16);
    auto* out = static_cast<Sint16*>(SDL_malloc(bytes));
    if (!out) return base;
    for (std::size_t f = 0; f < out_frames; ++f) {
      // Linear interpolation between neighbouring frames: at pitch 1.5, output frame 1 reads
      // position 1.5, the average of input frames 1 and 2. Both indexes stop at the last frame.
      const double at = f * step;
      const std::size_t i0 = std::min(frames - 1, static_cast<std::size_t>(at));
      const std::size_t i1 = std::min(frames - 1, i0 + 1);
      const double w = at - static_cast<double>(i0);
      for (int ch = 0; ch < channels_; ++ch) {
        const double v =
            samples[i0 * channels_ + ch] * (1.0 - w) + samples[i1 * channels_ + ch] * w;
        out[f * channels_ + ch] = static_cast<Sint16>(std::clamp(v, -32768.0, 32767.0));
      }
    }
    // The chunk points at this buffer without copying it, so the buffer is freed here only when no
    // chunk was made.
    Mix_Chunk* resampled =
        Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(out), static_cast<Uint32>(bytes));
    if (!resampled) {
      SDL_free(out);
      return base;
    }
    resampled->allocated = 1;  // the mixer frees the samples with the chunk
    chunks_[key] = resampled;
    return resampled;
  }

  auto file = clips_.find(clip);
  if (file == clips_.end()) {
    if (!reported_[clip]) engine::log::warning("audio: no sound file for clip \"" + clip + "\"");
    reported_[clip] = true;
    return nullptr;
  }
  Mix_Chunk* loaded = Mix_LoadWAV(file->second.string().c_str());
  if (!loaded) {
    // Only the message is limited to once; the failure is not stored as a chunk, so a later call
    // tries the file again.
    if (!reported_[clip]) {
      engine::log::warning("audio: cannot read " + file->second.filename().string() + ": " +
                           Mix_GetError());
    }
    reported_[clip] = true;
    return nullptr;
  }
  chunks_[key] = loaded;
  return loaded;
}

}  // namespace desktop
