// The background music: eight calm bars of pad, bass, a marimba-like tune and a soft
// shaker. Every note's tail wraps to the start, so the loop has no seam.
#include <cmath>

#include "clips.h"

namespace sound {

Buffer make_music() {
  constexpr float kBeat = 0.6f;  // 100 beats per minute
  constexpr float kBar = 4 * kBeat;
  constexpr int kBars = 8;
  Buffer b(kBar * kBars);
  // Chord roots and triads per bar (MIDI numbers): C, Am, F, G, C, Am, Dm, G.
  const int chords[kBars][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62},
                                {60, 64, 67}, {57, 60, 64}, {50, 53, 57}, {55, 59, 62}};
  const int pentatonic[] = {72, 74, 76, 79, 81, 84};
  Noise rng(2024);
  int last = 2;
  for (int bar = 0; bar < kBars; ++bar) {
    float t0 = bar * kBar;
    for (int n : chords[bar])
      b.add(Voice{.wave = Wave::Triangle,
                  .freq = note(n),
                  .amp = 0.06f,
                  .attack = 0.5f,
                  .decay = 0,
                  .length = kBar + 0.5f,
                  .release = 0.7f,
                  .vibrato = 0.04f},
            t0, true);
    int root = chords[bar][0] - 24;
    for (int beat : {0, 2}) {
      b.add(Voice{.freq = note(root),
                  .amp = 0.3f,
                  .attack = 0.01f,
                  .decay = 0.45f,
                  .length = 1.1f,
                  .release = 0.1f,
                  .partials = {1.0f, 0.25f}},
            t0 + beat * kBeat, true);
    }
    for (int e = 0; e < 8; ++e) {
      float at = t0 + e * kBeat / 2;
      if (e % 2 == 1) {
        Noise shaker(static_cast<uint32_t>(bar * 8 + e + 1));
        b.add_noise(shaker, at, 0.08f, 0.05f, 9000, 4500, 0.004f, 0.025f, true);
      }
      bool strong = e == 0 || e == 4;
      if (!strong && rng.uniform(0, 1) > 0.5f) continue;
      // Mostly stepwise, drawn to the chord on strong beats.
      int step = static_cast<int>(std::floor(rng.uniform(-2, 3)));
      last = std::max(0, std::min(5, last + step));
      int pitch = pentatonic[last];
      if (strong) pitch = chords[bar][static_cast<int>(rng.uniform(0, 2.99f))] + 12;
      float f = note(pitch);
      b.add(Voice{.freq = f,
                  .amp = 0.16f,
                  .attack = 0.004f,
                  .decay = 0.22f,
                  .length = 0.9f,
                  .release = 0.1f,
                  .partials = {1.0f, 0.0f, 0.0f, 0.12f}},
            at, true);
    }
  }
  b.reverb(0.3f, 0.75f, true);
  b.lowpass(7000, true);
  b.normalize(0.5f);
  return b;
}

}  // namespace sound
