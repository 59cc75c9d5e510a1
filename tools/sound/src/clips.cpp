// Sound effects: glassy taps, liquid gurgles, bells and a small fanfare, kept short and
// soft with fades so they sit under the music without clicks.
#include "clips.h"

#include <cmath>

namespace sound {
namespace {

// A struck glass or bell: inharmonic partials decaying at different rates.
void bell(Buffer& b, float at, float freq, float amp, float decay) {
  // The ratios are not whole numbers, so the partials never line up into a harmonic tone, which is
  // what makes the sound glassy. Higher partials start quieter and, through decay / (1 + k), die
  // sooner: a decay of 0.12 s gives 0.12, 0.06 and 0.04 s. All three share a length of five base
  // decays, by which point the slowest has fallen to under one percent.
  const float ratios[] = {1.0f, 2.76f, 5.40f};
  const float gains[] = {1.0f, 0.35f, 0.12f};
  for (int k = 0; k < 3; ++k)
    b.add(Voice{.freq = freq * ratios[k],
                .amp = amp * gains[k],
                .attack = 0.002f,
                .decay = decay / (1 + k),
                .length = decay * 5,
                .release = 0.05f},
          at);
}

// One bubble: a sine whose pitch rises quickly as it closes, the sound of liquid.
void bubble(Buffer& b, float at, float freq, float amp) {
  // Voice glides by ratio, so 300 Hz ends near 570 Hz whatever the register. The decay alone would
  // leave about three percent of the level at 0.09 s; the release takes that last step down to
  // zero.
  b.add(Voice{.freq = freq,
              .freq_end = freq * 1.9f,
              .amp = amp,
              .attack = 0.004f,
              .decay = 0.025f,
              .length = 0.09f,
              .release = 0.02f},
        at);
}

// Closes a one-shot clip. The fades must come before normalize: a peak measured first could lie
// inside a faded edge, and the clip would end up quieter than asked.
Buffer finish(Buffer b, float peak = 0.7f) {
  b.fade(0.003f, 0.03f);
  b.normalize(peak);
  return b;
}

// Skips finish because it needs longer fades than the ones there, but keeps the same order of
// fade, then normalize. The hiss draws one value per sample from n, 35280 in all, before the first
// bubble draws any, so changing its length also changes every bubble.
Buffer pour() {
  Buffer b(1.6f);
  Noise n(11);
  // Stream hiss rising in, gurgles scattered over it.
  b.add_noise(n, 0, 1.6f, 0.25f, 2400, 500, 0.15f, 0, false);
  float t = 0.03f;
  // The smallest step is 0.035 s, so the loop always ends. Bubbles last 0.09 s and often overlap,
  // and one started just before 1.5 s still finishes inside the 1.6 s buffer.
  while (t < 1.5f) {
    bubble(b, t, n.uniform(260, 620), n.uniform(0.25f, 0.55f));
    t += n.uniform(0.035f, 0.11f);
  }
  b.lowpass(5000);
  b.reverb(0.2f, 0.6f);
  b.fade(0.08f, 0.2f);
  b.normalize(0.6f);
  return b;
}

// The glide rises from 660 to 990 Hz below a bell at 1320 Hz, twice its starting pitch. drop uses
// the same envelope with a falling glide, so the two sound like a pair.
Buffer select() {
  Buffer b(0.35f);
  bell(b, 0, 1320, 0.5f, 0.05f);
  b.add(Voice{.freq = 660,
              .freq_end = 990,
              .amp = 0.3f,
              .attack = 0.003f,
              .decay = 0.04f,
              .length = 0.12f},
        0);
  return finish(b, 0.55f);
}

Buffer drop() {
  Buffer b(0.35f);
  bell(b, 0, 880, 0.5f, 0.05f);
  b.add(Voice{.freq = 740,
              .freq_end = 440,
              .amp = 0.3f,
              .attack = 0.003f,
              .decay = 0.04f,
              .length = 0.12f},
        0);
  return finish(b, 0.5f);
}

Buffer error() {
  Buffer b(0.42f);
  // Two low notes, 196 Hz then about 156 Hz. The first ends at 0.16 s and the second starts at
  // 0.18 s, leaving a short gap that keeps them distinct. Only odd harmonics are set, which gives
  // a hollow tone.
  for (int i = 0; i < 2; ++i)
    b.add(Voice{.freq = note(i == 0 ? 55 : 51),
                .amp = 0.35f,
                .attack = 0.005f,
                .decay = 0.12f,
                .length = 0.16f,
                .release = 0.04f,
                .partials = {1.0f, 0.0f, 0.3f, 0.0f, 0.15f}},
          i * 0.18f);
  b.lowpass(1400);
  return finish(b, 0.55f);
}

Buffer filled() {  // a bottle becomes full: cork pop and a sparkle
  Buffer b(1.0f);
  Noise n(23);
  b.add_noise(n, 0, 0.06f, 0.9f, 3500, 300, 0.001f, 0.012f);
  b.add(Voice{.freq = 300,
              .freq_end = 120,
              .amp = 0.5f,
              .attack = 0.001f,
              .decay = 0.03f,
              .length = 0.1f},
        0);
  // A rising major arpeggio. Its first bell waits until 0.07 s, just after the 0.06 s noise burst
  // of the pop has ended.
  const int notes[] = {84, 88, 91, 96};
  for (int i = 0; i < 4; ++i) bell(b, 0.07f + i * 0.06f, note(notes[i]), 0.3f, 0.12f);
  b.reverb(0.25f, 0.7f);
  return finish(b, 0.65f);
}

Buffer fill() {  // liquid rising to the brim
  Buffer b(0.8f);
  Noise n(31);
  // Base pitches climb by 70 Hz from 300 to 860. The jitter of up to 20 Hz either way can bring
  // neighbours no closer than about 30 Hz, so the rise is never broken.
  for (int i = 0; i < 9; ++i) bubble(b, i * 0.06f, 300 + i * 70.0f + n.uniform(-20, 20), 0.45f);
  // Enters as the last bubble ends at 0.57 s. It would ring until 1.05 s, but add drops whatever
  // lies past the 0.8 s buffer and the fade in finish closes the cut.
  bell(b, 0.55f, note(88), 0.35f, 0.1f);
  b.reverb(0.2f, 0.6f);
  return finish(b, 0.6f);
}

Buffer fanfare() {
  Buffer b(2.6f);
  const int notes[] = {72, 76, 79, 84};
  const float at[] = {0, 0.14f, 0.28f, 0.42f};
  for (int i = 0; i < 4; ++i) {
    // The first three notes last 0.2 s but start 0.14 s apart, so they run into each other. The
    // fourth is held, with vibrato and a long release, and ends at 1.92 s together with the chord
    // below, leaving about 0.7 s for the reverb tail.
    float len = i == 3 ? 1.5f : 0.2f;
    b.add(Voice{.wave = Wave::Saw,
                .freq = note(notes[i]),
                .amp = 0.3f,
                .attack = 0.02f,
                .decay = 0,
                .length = len,
                .release = i == 3 ? 0.9f : 0.05f,
                .vibrato = i == 3 ? 0.15f : 0},
          at[i]);
  }
  for (int n : {60, 64, 67})  // the closing chord under the last note
    b.add(Voice{.wave = Wave::Triangle,
                .freq = note(n),
                .amp = 0.25f,
                .attack = 0.03f,
                .decay = 0,
                .length = 1.5f,
                .release = 0.9f},
          0.42f);
  // Runs before the bells are added, so it softens the saw and triangle voices but leaves the
  // sparkle bright.
  b.lowpass(3200);
  for (int i = 0; i < 5; ++i) bell(b, 0.45f + i * 0.09f, note(96 + (i % 3) * 4), 0.12f, 0.15f);
  b.reverb(0.3f, 0.78f);
  return finish(b, 0.7f);
}

Buffer click() {
  Buffer b(0.09f);
  Noise n(41);
  b.add_noise(n, 0, 0.02f, 0.5f, 6000, 1500, 0.0005f, 0.004f);
  b.add(Voice{.freq = 1800,
              .freq_end = 1200,
              .amp = 0.5f,
              .attack = 0.001f,
              .decay = 0.012f,
              .length = 0.08f},
        0);
  return finish(b, 0.5f);
}

Buffer button() {
  Buffer b(0.3f);
  b.add(Voice{.freq = 520,
              .freq_end = 880,
              .amp = 0.5f,
              .attack = 0.003f,
              .decay = 0.06f,
              .length = 0.14f,
              .partials = {1.0f, 0.2f}},
        0);
  // Picks up at 880 Hz, the pitch the first glide is heading for, while that one is still
  // sounding.
  b.add(Voice{.freq = 880,
              .freq_end = 1040,
              .amp = 0.35f,
              .attack = 0.003f,
              .decay = 0.06f,
              .length = 0.16f,
              .partials = {1.0f, 0.2f}},
        0.07f);
  return finish(b, 0.55f);
}

Buffer coin() {
  Buffer b(0.55f);
  const std::vector<float> hollow{1.0f, 0.0f, 0.3f, 0.0f, 0.12f};  // a soft square
  // Held flat with no decay and stops at 0.08 s, exactly where the higher second note starts to
  // ring.
  b.add(Voice{.freq = note(83),
              .amp = 0.25f,
              .attack = 0.002f,
              .decay = 0,
              .length = 0.08f,
              .partials = hollow},
        0);
  b.add(Voice{.freq = note(88),
              .amp = 0.25f,
              .attack = 0.002f,
              .decay = 0.12f,
              .length = 0.45f,
              .partials = hollow},
        0.08f);
  b.lowpass(5000);
  return finish(b, 0.5f);
}

Buffer star() {
  Buffer b(0.8f);
  bell(b, 0, note(88), 0.5f, 0.14f);
  bell(b, 0.05f, note(95), 0.3f, 0.12f);
  Noise n(53);
  b.add_noise(n, 0, 0.3f, 0.12f, 9000, 4000, 0.005f, 0.08f);
  b.reverb(0.3f, 0.7f);
  return finish(b, 0.6f);
}

// Serves both as a clip of its own and as the building block of spin, so a change here alters both
// sounds.
Buffer tick() {
  Buffer b(0.05f);
  Noise n(61);
  b.add_noise(n, 0, 0.03f, 0.6f, 5000, 1200, 0.0005f, 0.005f);
  b.add(Voice{.freq = 2200, .amp = 0.3f, .attack = 0.0005f, .decay = 0.006f, .length = 0.04f}, 0);
  return finish(b, 0.45f);
}

Buffer spin() {  // ticks slowing down as the wheel coasts to a stop
  Buffer b(3.2f);
  Buffer t = tick();
  float at = 0, gap = 0.045f;
  // Each gap is 6 percent longer than the one before: 0.045 s, 0.0477 s and so on to about 0.2 s.
  // That gives 28 ticks, the last near 2.87 s. The limit of 3.0 s leaves room in the 3.2 s buffer
  // for a whole tick.
  while (at < 3.0f) {
    b.mix_in(t, at, 1.0f);
    at += gap;
    gap *= 1.06f;
  }
  return finish(b, 0.45f);
}

Buffer reward() {
  Buffer b(1.4f);
  const int notes[] = {72, 76, 79, 84, 88};
  for (int i = 0; i < 5; ++i) bell(b, i * 0.07f, note(notes[i]), 0.35f, 0.16f);
  // The chord enters one 0.07 s step after the last bell. It runs slightly past the 1.4 s buffer,
  // where add drops the excess and finish fades the edge.
  for (int n : {72, 76, 79})
    b.add(Voice{.wave = Wave::Triangle,
                .freq = note(n),
                .amp = 0.18f,
                .attack = 0.02f,
                .decay = 0.35f,
                .length = 1.1f,
                .release = 0.3f},
          0.35f);
  Noise n(71);
  b.add_noise(n, 0.3f, 0.8f, 0.08f, 10000, 5000, 0.05f, 0.25f);
  b.reverb(0.3f, 0.75f);
  return finish(b, 0.65f);
}

}  // namespace

// The table holds function pointers, so nothing is synthesised until make is called. Its order is
// the order of writing and of the manifest. Each name becomes a file name, so names must stay
// unique and a changed spelling renames the output.
const std::vector<Clip>& all_clips() {
  static const std::vector<Clip> clips = {
      {"Music", "background music, a seamless loop", true, make_music},
      {"errormessage", "refused action", false, error},
      {"RewardMessage", "reward granted", false, reward},
      {"ButtonClickSound", "ordinary button press", false, click},
      {"ButtonSound", "main play and shop buttons", false, button},
      {"waterdropsound", "liquid pouring, played while a bottle tilts", false, pour},
      {"levelcompeletesound", "level completed fanfare", false, fanfare},
      {"bottlefillsound", "bottle filling to the brim", false, fill},
      {"confettiparticle", "a bottle became filled and is capped", false, filled},
      {"star", "a star of the level-complete panel (played at rising pitch)", false, star},
      {"bottle_select", "bottle lifted", false, select},
      {"bottle_drop", "bottle set down", false, drop},
      {"coin", "coins counted", false, coin},
      {"wheel_tick", "one tick of the spin wheel", false, tick},
      {"wheel_spin", "the spin wheel coasting to a stop", false, spin},
  };
  return clips;
}

}  // namespace sound
