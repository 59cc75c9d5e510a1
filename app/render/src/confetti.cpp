// The confetti bursts. Pieces follow closed-form paths from their burst's start time, so
// a frame at any moment (a screenshot taken half a second in) shows exactly where they
// are without stepping anything. Chance comes from a hash of the burst's number and the
// piece's index, never from the game's random source, so drawing or not drawing a frame
// cannot change what the game does next.
#include "render/confetti.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace render {

namespace {

// In the burst sprite's own units (a cap at 100 pixels a unit): how far pieces fly.
constexpr float kSpeedMin = 4.5f, kSpeedMax = 8.0f;
constexpr float kGravity = 11.0f;
constexpr float kDrag = 0.9f;            // velocity falls off as exp(-kDrag t)
constexpr float kSpreadDegrees = 65.0f;  // either side of straight up
constexpr float kLift = 0.25f;           // pieces start a little above the sprite's origin
constexpr float kMatchDistance = 0.6f;   // same sprite if it moved less than this a frame
constexpr double kFadeFrom = 0.65;       // fraction of the burst after which pieces fade

std::uint64_t mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Uniform in [lo, hi) from the next hash of `state`.
float uniform(std::uint64_t& state, float lo, float hi) {
  state = mix(state);
  return lo + (hi - lo) * static_cast<float>(state >> 40) / static_cast<float>(1ull << 24);
}

const std::array<std::string, ConfettiBursts::kSprites>& sprite_names() {
  static const auto names = [] {
    std::array<std::string, ConfettiBursts::kSprites> n;
    for (int i = 0; i < ConfettiBursts::kSprites; ++i) n[i] = "confetti_" + std::to_string(i);
    return n;
  }();
  return names;
}

float world_scale(const engine::Mat2D& m) {
  return std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
}

}  // namespace

void ConfettiBursts::clear() {
  seen_.clear();
  bursts_.clear();
  last_now_ = 0;
}

void ConfettiBursts::observe(const engine::DrawList& list, double now) {
  if (now < last_now_) clear();  // a new run: its clock started again
  last_now_ = now;
  std::erase_if(bursts_, [&](const Burst& b) { return now - b.start >= kDuration; });

  scratch_.clear();
  for (const engine::WorldItem& item : list.world) {
    if (item.kind != engine::WorldItem::Kind::sprite || item.shader != kConfettiShader) continue;
    const engine::Vec2 at{item.transform.tx, item.transform.ty};
    const float scale = std::max(1e-4f, world_scale(item.transform));
    const bool was_there = std::any_of(seen_.begin(), seen_.end(), [&](const Seen& s) {
      return s.sprite == item.sprite &&
             std::hypot(s.position.x - at.x, s.position.y - at.y) < kMatchDistance * scale;
    });
    if (!was_there) {
      bursts_.push_back(Burst{at, scale, item.order + 1, now, mix(++started_)});
    }
    scratch_.push_back(Seen{item.sprite, at});
  }
  seen_.swap(scratch_);
}

void ConfettiBursts::append_pieces(double now, std::vector<engine::WorldItem>& out) const {
  for (const Burst& b : bursts_) {
    const double age = now - b.start;
    if (age < 0 || age >= kDuration) continue;
    const float t = static_cast<float>(age);
    // Distance covered under drag: integral of exp(-kDrag s) ds from 0 to t.
    const float travel = (1.0f - std::exp(-kDrag * t)) / kDrag;
    const float fade = age <= kDuration * kFadeFrom
                           ? 1.0f
                           : static_cast<float>(1.0 - (age - kDuration * kFadeFrom) /
                                                          (kDuration * (1 - kFadeFrom)));
    for (int k = 0; k < kPieces; ++k) {
      std::uint64_t state = b.seed ^ (static_cast<std::uint64_t>(k) * 0x2545f4914f6cdd1dull);
      const float angle = uniform(state, -kSpreadDegrees, kSpreadDegrees) * 3.14159265f / 180.0f;
      const float speed = uniform(state, kSpeedMin, kSpeedMax);
      const float spin = uniform(state, -600.0f, 600.0f);
      const float tilt0 = uniform(state, 0.0f, 360.0f);
      const float size = uniform(state, 1.0f, 1.6f);
      const float flutter = uniform(state, 0.0f, 6.2831853f);
      const float vx = std::sin(angle) * speed, vy = std::cos(angle) * speed;
      const float x = vx * travel + 0.12f * std::sin(9.0f * t + flutter);
      const float y = kLift + vy * travel - 0.5f * kGravity * t * t;
      // Paper turning over: the piece's width swings as it tumbles.
      const float turn = std::cos(5.0f * t + flutter);

      engine::WorldItem piece;
      piece.kind = engine::WorldItem::Kind::sprite;
      piece.order = b.order;
      piece.sprite = sprite_names()[static_cast<std::size_t>(k % kSprites)];
      piece.transform =
          engine::Mat2D::trs({b.origin.x + x * b.scale, b.origin.y + y * b.scale}, tilt0 + spin * t,
                             {size * b.scale * std::max(0.25f, std::fabs(turn)), size * b.scale});
      piece.color = engine::Color{1, 1, 1, std::clamp(fade, 0.0f, 1.0f)};
      out.push_back(std::move(piece));
    }
  }
}

}  // namespace render
