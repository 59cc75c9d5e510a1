// Small synthesis kit for decant-sound: a mono sample buffer with oscillators, envelopes,
// filtered noise and a room reverb. No time or locale input, so every run gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sound {

constexpr int kRate = 22050;

// Deterministic noise: a 32-bit linear congruential generator.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  float next();  // uniform in [-1, 1)
  float uniform(float lo, float hi);

 private:
  uint32_t state_;
};

enum class Wave { Sine, Triangle, Square, Saw };

struct Voice {
  Wave wave = Wave::Sine;
  float freq = 440;    // Hz at the start
  float freq_end = 0;  // Hz at the end (0: constant)
  float amp = 0.5f;
  float attack = 0.005f;              // seconds
  float decay = 0.3f;                 // exponential decay time constant after the attack (0: none)
  float length = 0.5f;                // seconds, including the release
  float release = 0.02f;              // linear fade at the end
  float vibrato = 0;                  // depth in semitones at 5 Hz
  std::vector<float> partials{1.0f};  // amplitude of harmonic k+1
};

class Buffer {
 public:
  explicit Buffer(float seconds);
  size_t size() const { return s_.size(); }
  float& operator[](size_t i) { return s_[i]; }
  const std::vector<float>& samples() const { return s_; }

  // Adds a voice starting at `at` seconds; with `wrap` the tail continues at the start,
  // which makes loops seamless.
  void add(const Voice& v, float at, bool wrap = false);
  // Adds band-limited noise: a one-pole low-pass at `low_hz` minus one at `high_cut_hz`,
  // shaped by attack and decay.
  void add_noise(Noise& n, float at, float length, float amp, float high_hz, float low_hz,
                 float attack, float decay, bool wrap = false);
  void reverb(float mix, float room, bool wrap = false);
  void lowpass(float hz, bool wrap = false);
  void normalize(float peak);
  void fade(float in_seconds, float out_seconds);
  void mix_in(const Buffer& other, float at, float gain);
  float peak() const;

 private:
  std::vector<float> s_;
};

// 16-bit mono PCM WAV; returns an error text, empty on success.
std::string write_wav(const std::string& path, const Buffer& b);

float note(int midi);  // frequency of a MIDI note number

}  // namespace sound
