// Backgrounds: small portrait pictures of smooth gradients and soft shapes that stay clean
// when the renderer scales them up to the screen.
#include <cmath>

#include "sheet.h"

namespace art {
namespace {

// A 9:16 canvas. Positions below are mostly fractions of it, but radii and softness are plain
// pixels and don't follow a change of size.
constexpr int kW = 270;
constexpr int kH = 480;

// Filled by position in draw_backgrounds, so the order of the members matters.
struct Theme {
  uint32_t top, middle, bottom;  // sky gradient
  uint32_t accent;               // soft shapes
  enum { Bokeh, Hills, Waves, Stars, Bubbles, Stripes, Sun, Clouds } decor;
};

// Clear out to 0.55 of the 360 pixel radius, about 198 pixels, then darkening towards the corners.
void vignette(Canvas& c) {
  c.flood(radial({kW / 2.0f, kH * 0.45f}, kH * 0.75f,
                 {{0.55f, Rgba{0, 0, 0, 0}}, {1.0f, Rgba{0.02f, 0.0f, 0.08f, 0.28f}}}));
}

// The scattered decors draw from the caller's rng, while Hills, Waves, Stripes and Sun use fixed
// places and leave it untouched.
void decorate(Canvas& c, const Theme& t, Rng& rng) {
  Rgba accent = hex(t.accent);
  switch (t.decor) {
    case Theme::Bokeh:
      for (int i = 0; i < 14; ++i) {
        // Braces evaluate left to right, so x is drawn before y on every compiler; parentheses
        // wouldn't promise that.
        Vec2 p{rng.uniform(0, kW), rng.uniform(0, kH)};
        float r = rng.uniform(10, 42);
        c.fill(circle(p, r), with_alpha(accent, rng.uniform(0.10f, 0.22f)),
               {.softness = r * 0.35f});
      }
      break;
    case Theme::Hills:
      for (int i = 0; i < 3; ++i) {
        float y = kH * (0.68f + 0.1f * i);
        // The share of the bottom colour falls 0.6, 0.3, 0, so the last and lowest hill has the
        // plain accent.
        Rgba col = mix(accent, hex(t.bottom), 0.3f * (2 - i));
        c.fill(ellipse({kW * (0.2f + 0.35f * i), y + 120}, 230, 150), with_alpha(col, 0.85f),
               {.softness = 1.5f});
      }
      break;
    case Theme::Waves:
      for (int i = 0; i < 4; ++i) {
        float base = kH * (0.62f + 0.1f * i);
        float phase = i * 1.7f;
        float amp = 9.0f - i;
        // Negative below the wave line, which is the filled side as y grows downwards. It is only
        // nearly a true distance, but the slope stays under 9/38, so the soft edge keeps an even
        // width. Captured by value, so the shape holds its own numbers.
        Sdf wave = [=](Vec2 p) { return (base + amp * std::sin(p.x / 38.0f + phase)) - p.y; };
        c.fill(wave, with_alpha(lighten(accent, 0.15f * i), 0.22f + 0.08f * i), {.softness = 1.5f});
      }
      break;
    case Theme::Stars:
      for (int i = 0; i < 40; ++i) {
        Vec2 p{rng.uniform(0, kW), rng.uniform(0, kH * 0.75f)};
        float r = rng.uniform(0.8f, 2.2f);
        c.fill(circle(p, r), with_alpha(accent, rng.uniform(0.5f, 0.9f)), {.softness = r});
      }
      // The wide faint glow goes first and the sharp disc on the same centre covers its middle.
      c.fill(circle({kW * 0.78f, kH * 0.14f}, 26), with_alpha(accent, 0.25f), {.softness = 14});
      c.fill(circle({kW * 0.78f, kH * 0.14f}, 16), with_alpha(accent, 0.9f), {.softness = 1.5f});
      break;
    case Theme::Bubbles:
      for (int i = 0; i < 22; ++i) {
        Vec2 p{rng.uniform(0, kW), rng.uniform(0, kH)};
        float r = rng.uniform(3, 14);
        c.fill(shell(circle(p, r), 1.0f), with_alpha(accent, 0.45f), {.softness = 1.0f});
        // A glint up and to the left, about half a radius from the centre, so it stays inside the
        // ring.
        c.fill(circle({p.x - r * 0.35f, p.y - r * 0.35f}, r * 0.22f), with_alpha(accent, 0.5f),
               {.softness = 1.0f});
      }
      for (int i = 0; i < 3; ++i) {  // light shafts from the surface
        float x = kW * (0.2f + 0.3f * i);
        c.fill(polygon({{x - 12, 0}, {x + 22, 0}, {x + 70, kH * 0.8f}, {x + 10, kH * 0.8f}}),
               with_alpha(accent, 0.07f), {.softness = 10});
      }
      break;
    case Theme::Stripes:
      // Stripes lean 240 pixels to the right on the way down, so they start at x = -240 to reach
      // the bottom left corner.
      for (int i = -4; i < 10; ++i) {
        float x0 = i * 60.0f;
        c.fill(polygon({{x0, 0}, {x0 + 26, 0}, {x0 + 26 + kH * 0.5f, kH}, {x0 + kH * 0.5f, kH}}),
               with_alpha(accent, 0.10f), {.softness = 3});
      }
      break;
    case Theme::Sun:
      c.fill(circle({kW * 0.5f, kH * 0.30f}, 110), with_alpha(accent, 0.30f), {.softness = 60});
      c.fill(circle({kW * 0.5f, kH * 0.30f}, 46), with_alpha(lighten(accent, 0.3f), 0.9f),
             {.softness = 3});
      for (int i = 0; i < 2; ++i)
        c.fill(ellipse({kW * (0.3f + 0.5f * i), kH * (0.85f + 0.05f * i)}, 210, 90),
               with_alpha(darken(hex(t.bottom), 0.1f * i), 0.8f), {.softness = 2});
      break;
    case Theme::Clouds:
      for (int i = 0; i < 5; ++i) {
        // Centres may lie 20 pixels past either side, so some clouds are cut by the edge.
        Vec2 p{rng.uniform(-20, kW + 20), rng.uniform(30, kH * 0.7f)};
        float s = rng.uniform(0.7f, 1.3f);
        // Joined into one shape and filled once; separate fills would show denser patches where
        // the puffs overlap.
        Sdf cloud = unite(unite(circle({p.x - 22 * s, p.y + 4 * s}, 16 * s), circle(p, 24 * s)),
                          unite(circle({p.x + 26 * s, p.y + 6 * s}, 14 * s),
                                rounded_box({p.x, p.y + 12 * s}, {44 * s, 9 * s}, 9 * s)));
        c.fill(cloud, with_alpha(accent, 0.55f), {.softness = 3});
      }
      break;
  }
}

}  // namespace

void draw_backgrounds(Sheet& sheet) {
  // The position in this list is the number in the picture's name, so a theme inserted in the
  // middle renumbers those after it.
  const Theme themes[] = {
      {0x5ac8fa, 0x8fdcff, 0xd7f5ff, 0xffffff, Theme::Clouds},   // bright day sky
      {0x7b4ddb, 0xd45fc8, 0xffa7a0, 0xffe3f4, Theme::Bokeh},    // sunset glow
      {0x2a4f9e, 0x3a86c8, 0x62c6d9, 0x9ff0ff, Theme::Waves},    // calm sea, the gameplay default
      {0x66d4a8, 0xa8ecb0, 0xf0ffd6, 0x3fb37f, Theme::Hills},    // meadow
      {0xff8a4c, 0xffb86b, 0xffe6a8, 0xfff3c4, Theme::Sun},      // warm afternoon
      {0x06506e, 0x0b7e93, 0x21b3b0, 0xd6fffb, Theme::Bubbles},  // under water
      {0xff7eb6, 0xffa8cf, 0xffd9ea, 0xffffff, Theme::Stripes},  // candy
      {0x1b1446, 0x3a2680, 0x6b3fa8, 0xfff6d6, Theme::Stars},    // starry night
  };
  // A fixed seed repeats the same pictures on each run. The generator is shared, so changing how
  // many values one theme draws moves the random shapes of later themes.
  Rng rng(0xdeca47);
  int n = 0;
  for (const Theme& t : themes) {
    Canvas c(kW, kH);
    // The gradient goes down first, since the translucent decor and then the vignette blend over
    // it.
    c.flood(linear({0, 0}, {0, kH}, {{0, hex(t.top)}, {0.55f, hex(t.middle)}, {1, hex(t.bottom)}}));
    decorate(c, t, rng);
    vignette(c);
    sheet.add("background_" + std::to_string(n++), c, {0.5f, 0.5f});
  }
}

}  // namespace art
