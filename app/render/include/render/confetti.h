// Confetti bursts over sprites as they appear: a front end shows each frame's draw list
// to ConfettiBursts, which notices a burst sprite (a bottle's cap) that was not drawn the
// frame before and throws a second of confetti pieces from it. Plain data in and out, no
// SDL and no runtime, so every front end and test can use it and the game knows nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/draw_list.h"

namespace render {

// The shader name an authored sprite carries to burst confetti when it appears. The
// sprite itself is drawn as usual.
inline constexpr const char* kConfettiShader = "confetti_burst";

class ConfettiBursts {
 public:
  static constexpr double kDuration = 1.0;  // seconds a burst lasts
  static constexpr int kPieces = 24;
  static constexpr int kSprites = 8;  // confetti_0 .. confetti_7

  // Takes this frame's list at game time `now` (seconds, never decreasing while a screen
  // runs): every burst sprite that the previous list did not draw at about the same
  // place starts a burst there. Finished bursts are dropped.
  void observe(const engine::DrawList& list, double now);

  // The pieces of the running bursts at `now`, appended to `out` as world sprites in
  // draw order; a front end draws them after the list's world items.
  void append_pieces(double now, std::vector<engine::WorldItem>& out) const;

  bool empty() const { return bursts_.empty(); }
  std::size_t running() const { return bursts_.size(); }
  void clear();

 private:
  struct Seen {
    std::string sprite;
    engine::Vec2 position;
  };
  struct Burst {
    engine::Vec2 origin;  // world units
    float scale = 1;      // world units per unit of the burst sprite's own space
    int order = 0;
    double start = 0;
    std::uint64_t seed = 0;
  };
  std::vector<Seen> seen_;
  std::vector<Seen> scratch_;
  std::vector<Burst> bursts_;
  std::uint64_t started_ = 0;
  double last_now_ = 0;
};

}  // namespace render
