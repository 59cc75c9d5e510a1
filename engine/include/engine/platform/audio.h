// Sound sources: a current clip that plays (and may loop), overlapping one-shots, and
// pitch, mute and volume per source. Clips are named; front ends map names to sounds.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class AudioSource {
 public:
  virtual ~AudioSource() = default;

  // Replacing or clearing (empty name) the clip stops what the source was playing.
  virtual void set_clip(const std::string& clip) = 0;
  virtual const std::string& clip() const = 0;
  virtual void play() = 0;  // (re)starts the current clip; nothing without one
  virtual void stop() = 0;
  virtual bool is_playing() const = 0;
  // Plays a clip once over whatever the source plays, without replacing its clip.
  virtual void play_one_shot(const std::string& clip) = 0;

  // A muted source keeps playing silently, one-shots included.
  virtual void set_mute(bool mute) = 0;
  virtual bool mute() const = 0;
  virtual void set_pitch(float pitch) = 0;
  virtual float pitch() const = 0;
  virtual void set_loop(bool loop) = 0;
  virtual bool loop() const = 0;
  virtual void set_volume(float volume) = 0;  // 0..1
  virtual float volume() const = 0;
};

class Audio {
 public:
  virtual ~Audio() = default;
  // A new source; `name` is for diagnostics and for finding it in tests.
  virtual std::shared_ptr<AudioSource> create_source(const std::string& name) = 0;
};

// What a recording source saw, in order.
struct AudioEvent {
  enum class Kind { clip, play, stop, one_shot, mute, pitch, loop, volume };
  Kind kind;
  std::string clip;     // clip, play, one_shot: the clip concerned
  float value = 0;      // mute/loop as 0 or 1, pitch, volume
  bool audible = true;  // play, one_shot: false when the source was muted at the time
};

class RecordingAudioSource final : public AudioSource {
 public:
  void set_clip(const std::string& clip) override;
  const std::string& clip() const override { return clip_; }
  void play() override;
  void stop() override;
  bool is_playing() const override { return playing_; }
  void play_one_shot(const std::string& clip) override;
  void set_mute(bool mute) override;
  bool mute() const override { return mute_; }
  void set_pitch(float pitch) override;
  float pitch() const override { return pitch_; }
  void set_loop(bool loop) override;
  bool loop() const override { return loop_; }
  void set_volume(float volume) override;
  float volume() const override { return volume_; }

  // The clips of every one-shot, and of those heard (the source not muted).
  std::vector<std::string> one_shots() const;
  std::vector<std::string> audible_one_shots() const;

  std::vector<AudioEvent> events;

 private:
  std::string clip_;
  bool playing_ = false;
  bool mute_ = false;
  bool loop_ = false;
  float pitch_ = 1;
  float volume_ = 1;
};

class RecordingAudio final : public Audio {
 public:
  std::shared_ptr<AudioSource> create_source(const std::string& name) override;
  // The last source created under that name, or null.
  RecordingAudioSource* source(const std::string& name) const;
  std::vector<std::string> source_names() const;

 private:
  std::map<std::string, std::shared_ptr<RecordingAudioSource>> sources_;
};

}  // namespace engine
