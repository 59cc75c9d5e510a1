// The recording audio double: state like a real source, plus the history tests check.
#include "engine/platform/audio.h"

namespace engine {

using Kind = AudioEvent::Kind;

// Changing the clip stops playback, so play must be called again to hear the new one.
void RecordingAudioSource::set_clip(const std::string& clip) {
  clip_ = clip;
  playing_ = false;
  events.push_back({Kind::clip, clip});
}

void RecordingAudioSource::play() {
  // Without a clip the source does not count as playing, yet the call is still recorded.
  playing_ = !clip_.empty();
  // Audibility is fixed at the moment of the call, so muting or unmuting later does not alter past
  // events.
  events.push_back({Kind::play, clip_, 0, !mute_});
}

// The clip stays set, so a later play starts it again.
void RecordingAudioSource::stop() {
  playing_ = false;
  events.push_back({Kind::stop, clip_});
}

// Leaves clip_ and playing_ alone: a one-shot sounds beside the main clip and does not replace it.
void RecordingAudioSource::play_one_shot(const std::string& clip) {
  events.push_back({Kind::one_shot, clip, 0, !mute_});
}

void RecordingAudioSource::set_mute(bool mute) {
  mute_ = mute;
  // Switches are recorded as numbers, 1 for on and 0 for off, in the same field that carries pitch
  // and volume.
  events.push_back({Kind::mute, {}, mute ? 1.0f : 0.0f});
}

void RecordingAudioSource::set_pitch(float pitch) {
  pitch_ = pitch;
  events.push_back({Kind::pitch, {}, pitch});
}

void RecordingAudioSource::set_loop(bool loop) {
  loop_ = loop;
  events.push_back({Kind::loop, {}, loop ? 1.0f : 0.0f});
}

void RecordingAudioSource::set_volume(float volume) {
  volume_ = volume;
  events.push_back({Kind::volume, {}, volume});
}

std::vector<std::string> RecordingAudioSource::one_shots() const {
  std::vector<std::string> clips;
  for (const auto& e : events)
    if (e.kind == Kind::one_shot) clips.push_back(e.clip);
  return clips;
}

// Keeps only the one-shots started while the source was not muted, in call order.
std::vector<std::string> RecordingAudioSource::audible_one_shots() const {
  std::vector<std::string> clips;
  for (const auto& e : events)
    if (e.kind == Kind::one_shot && e.audible) clips.push_back(e.clip);
  return clips;
}

std::shared_ptr<AudioSource> RecordingAudio::create_source(const std::string& name) {
  auto source = std::make_shared<RecordingAudioSource>();
  // Creating a source under a used name replaces the entry, so source then finds the newer one;
  // the earlier one lives on only while someone else holds it.
  sources_[name] = source;
  return source;
}

// The pointer is borrowed from the shared one in the table, and is null for an unknown name.
RecordingAudioSource* RecordingAudio::source(const std::string& name) const {
  auto it = sources_.find(name);
  return it == sources_.end() ? nullptr : it->second.get();
}

std::vector<std::string> RecordingAudio::source_names() const {
  std::vector<std::string> names;
  for (const auto& [name, source] : sources_) names.push_back(name);
  return names;
}

}  // namespace engine
