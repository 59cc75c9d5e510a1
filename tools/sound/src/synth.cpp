// Oscillators, envelopes, filters, reverb and the WAV writer of decant-sound.
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sound {
namespace {
constexpr double kTwoPi = 6.283185307179586;

// Phase counts cycles, not radians, and only its fraction matters, so callers can let it grow. The
// triangle runs from -1 at 0 through 0 at a quarter to 1 at half, then back.
float osc(Wave w, double phase) {
  double f = phase - std::floor(phase);
  switch (w) {
    case Wave::Sine:
      return static_cast<float>(std::sin(kTwoPi * f));
    case Wave::Triangle:
      return static_cast<float>(f < 0.5 ? 4 * f - 1 : 3 - 4 * f);
    case Wave::Square:
      return f < 0.5 ? 0.7f : -0.7f;
    case Wave::Saw:
      return static_cast<float>(2 * f - 1) * 0.8f;
  }
  return 0;
}

// Writes the low byte first whatever the host's byte order, as WAV requires. Write errors are not
// checked here; write_wav asks ferror once at the end.
void put_u32(FILE* f, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
void put_u16(FILE* f, uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}
}  // namespace

float Noise::next() {
  // Unsigned overflow supplies the modulo 2^32. The low bits of such a generator repeat quickly,
  // so they are shifted out; the remaining 24 bits fit a float exactly and, divided by 2^23, span
  // 0 to just under 2.
  state_ = state_ * 1664525u + 1013904223u;
  return static_cast<float>(state_ >> 8) / 8388608.0f - 1.0f;
}
float Noise::uniform(float lo, float hi) {
  return lo + (hi - lo) * (next() + 1) * 0.5f;
}

float note(int midi) {
  // Note 69 is 440 Hz and every 12 steps double it, so 81 gives 880 Hz.
  return 440.0f * std::pow(2.0f, (midi - 69) / 12.0f);
}

// The length is fixed here. Later calls never grow the buffer; they drop or wrap what runs past
// its end.
Buffer::Buffer(float seconds) : s_(static_cast<size_t>(std::lround(seconds * kRate)), 0.0f) {}

void Buffer::add(const Voice& v, float at, bool wrap) {
  size_t start = static_cast<size_t>(std::lround(at * kRate));
  size_t n = static_cast<size_t>(std::lround(v.length * kRate));
  // Phase is summed sample by sample because the frequency may change during the note; computing
  // it as frequency times time would bend the pitch of glides and vibrato.
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    float t = static_cast<float>(i) / kRate;
    float u = static_cast<float>(i) / n;
    // Glides by equal ratios rather than equal steps in Hz: 300 to 570 Hz passes about 414 Hz
    // halfway. A glide needs a freq above zero.
    float f = v.freq_end > 0 ? v.freq * std::pow(v.freq_end / v.freq, u) : v.freq;
    if (v.vibrato > 0) f *= std::pow(2.0f, v.vibrato * std::sin(6.2831853f * 5 * t) / 12);
    phase += static_cast<double>(f) / kRate;
    float env = t < v.attack ? t / v.attack : 1.0f;
    // Starts from 1 at the end of the attack, so it joins the ramp without a jump. The release
    // below multiplies this value rather than replacing it.
    if (v.decay > 0 && t >= v.attack) env = std::exp(-(t - v.attack) / v.decay);
    float left = v.length - t;
    if (left < v.release) env *= std::max(0.0f, left / v.release);
    float x = 0;
    for (size_t k = 0; k < v.partials.size(); ++k)
      if (v.partials[k] != 0) x += v.partials[k] * osc(v.wave, phase * (k + 1));
    size_t j = start + i;
    // Must come before the bounds check, which would otherwise discard the tail. Wrapping needs a
    // non-empty buffer.
    if (wrap) j %= s_.size();
    if (j < s_.size()) s_[j] += v.amp * env * x;
  }
}

void Buffer::add_noise(Noise& nz, float at, float length, float amp, float high_hz, float low_hz,
                       float attack, float decay, bool wrap) {
  size_t start = static_cast<size_t>(std::lround(at * kRate));
  size_t n = static_cast<size_t>(std::lround(length * kRate));
  // Turns a cutoff into a one-pole coefficient: 2400 Hz gives about 0.5 and 500 Hz about 0.13.
  // Subtracting the slower filter from the faster leaves the band between them, so high_hz should
  // be the larger.
  float a_hi = 1 - std::exp(-6.2831853f * high_hz / kRate);
  float a_lo = 1 - std::exp(-6.2831853f * low_hz / kRate);
  float lp_hi = 0, lp_lo = 0;
  for (size_t i = 0; i < n; ++i) {
    float t = static_cast<float>(i) / kRate;
    float x = nz.next();
    lp_hi += a_hi * (x - lp_hi);
    lp_lo += a_lo * (x - lp_lo);
    float band = lp_hi - lp_lo;
    float env = t < attack ? t / attack : (decay > 0 ? std::exp(-(t - attack) / decay) : 1.0f);
    float left = length - t;
    // A fixed 10 ms fade ends every burst, even one with no decay.
    if (left < 0.01f) env *= left / 0.01f;
    size_t j = start + i;
    if (wrap) j %= s_.size();
    if (j < s_.size()) s_[j] += amp * env * band;
  }
}

void Buffer::reverb(float mix, float room, bool wrap) {
  // Schroeder: four parallel combs into two allpasses. With `wrap` the input is fed twice,
  // so the tail that leaves the end comes back at the start of a loop.
  const int comb_len[4] = {1116, 1188, 1277, 1356};
  const int ap_len[2] = {225, 556};
  std::vector<std::vector<float>> comb(4), ap(2);
  // The lengths are halved here, giving combs of 558 to 678 samples, about 25 to 31 ms. The wet
  // signal is silent until the shortest comb has filled.
  for (int k = 0; k < 4; ++k) comb[k].assign(comb_len[k] / 2, 0.0f);
  for (int k = 0; k < 2; ++k) ap[k].assign(ap_len[k] / 2, 0.0f);
  size_t idx_c[4] = {0, 0, 0, 0}, idx_a[2] = {0, 0};
  std::vector<float> wet(s_.size(), 0.0f);
  int passes = wrap ? 2 : 1;
  float damp_state[4] = {0, 0, 0, 0};
  for (int pass = 0; pass < passes; ++pass) {
    for (size_t i = 0; i < s_.size(); ++i) {
      float in = s_[i] * 0.25f;
      float out = 0;
      for (int k = 0; k < 4; ++k) {
        float y = comb[k][idx_c[k]];
        // Smooths the feedback so high frequencies die away faster. Its gain at low frequencies is
        // 1, so room alone sets how long the tail lasts and must stay below 1.
        damp_state[k] = y * 0.7f + damp_state[k] * 0.3f;
        comb[k][idx_c[k]] = in + damp_state[k] * room;
        idx_c[k] = (idx_c[k] + 1) % comb[k].size();
        out += y;
      }
      for (int k = 0; k < 2; ++k) {
        float b = ap[k][idx_a[k]];
        float y = -out + b;
        ap[k][idx_a[k]] = out + b * 0.5f;
        idx_a[k] = (idx_a[k] + 1) % ap[k].size();
        out = y;
      }
      // With wrap, the first pass only charges the delay lines. The dry samples are left untouched
      // until the final loop, so both passes hear the same input.
      if (pass == passes - 1) wet[i] = out;
    }
  }
  // The dry part drops by half the mix: 0.3 keeps 0.85 dry and adds 0.3 wet.
  for (size_t i = 0; i < s_.size(); ++i) s_[i] = s_[i] * (1 - mix * 0.5f) + wet[i] * mix;
}

void Buffer::lowpass(float hz, bool wrap) {
  float a = 1 - std::exp(-6.2831853f * hz / kRate);
  float y = 0;
  if (wrap)  // settle the filter on the loop's end first so the start joins it
    for (float x : s_) y += a * (x - y);
  for (float& x : s_) {
    y += a * (x - y);
    x = y;
  }
}

float Buffer::peak() const {
  float p = 0;
  for (float x : s_) p = std::max(p, std::fabs(x));
  return p;
}

void Buffer::normalize(float target) {
  float p = peak();
  // A silent or empty buffer stays as it is, which avoids dividing by zero.
  if (p <= 0) return;
  float g = target / p;
  for (float& x : s_) x *= g;
}

void Buffer::fade(float in_seconds, float out_seconds) {
  size_t in = static_cast<size_t>(in_seconds * kRate);
  size_t out = static_cast<size_t>(out_seconds * kRate);
  // The first sample becomes exactly 0, and the loop below does the same to the last. A zero
  // length skips its loop, so nothing is divided by zero.
  for (size_t i = 0; i < in && i < s_.size(); ++i) s_[i] *= static_cast<float>(i) / in;
  for (size_t i = 0; i < out && i < s_.size(); ++i)
    s_[s_.size() - 1 - i] *= static_cast<float>(i) / out;
}

void Buffer::mix_in(const Buffer& other, float at, float gain) {
  size_t start = static_cast<size_t>(std::lround(at * kRate));
  for (size_t i = 0; i < other.size() && start + i < s_.size(); ++i)
    s_[start + i] += other.s_[i] * gain;
}

// Writes to a .part file and renames it only on success, so a failed write never leaves a
// half-written clip under the final name.
std::string write_wav(const std::string& path, const Buffer& b) {
  std::string part = path + ".part";
  FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return "cannot open " + part + " for writing";
  uint32_t bytes = static_cast<uint32_t>(b.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out its own first 8 bytes: 35280 samples make 70560 data bytes and a size
  // of 70596.
  put_u32(f, 36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put_u32(f, 16);
  put_u16(f, 1);  // PCM
  put_u16(f, 1);  // mono
  put_u32(f, kRate);
  put_u32(f, kRate * 2);
  put_u16(f, 2);
  put_u16(f, 16);
  std::fwrite("data", 1, 4, f);
  put_u32(f, bytes);
  for (float x : b.samples()) {
    // Clamping comes first because a larger value would wrap round in 16 bits and be heard as a
    // loud click.
    long v = std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
    put_u16(f, static_cast<uint16_t>(static_cast<int16_t>(v)));
  }
  bool ok = std::ferror(f) == 0;
  // fclose stands first in the condition so the file is closed even after an error, and because
  // closing can itself fail while flushing.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return "write error on " + path;
  }
  return {};
}

}  // namespace sound
