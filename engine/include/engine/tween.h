// Value animations: move, scale, fade, rotate or any float over a duration with
// an easing, a delay, loops and a completion callback. Each animation belongs to
// an object and dies with it. The runtime advances them once per frame, after
// the deferred calls.
//
//   engine::tween::move_x(panel, 0, 1.0f).ease(engine::Ease::out_elastic, 0.15f, 0.65f)
//       .on_complete([this] { ... });
#pragma once

#include <cstdint>
#include <functional>

#include "engine/math.h"

namespace engine {

class Object;
class Runtime;
class CanvasGroup;
class Image;

// "default" is out-quad, the usual default of tween libraries.
enum class Ease : std::uint8_t {
  linear,
  in_quad,
  out_quad,
  in_out_quad,
  in_cubic,
  out_cubic,
  in_out_cubic,
  in_sine,
  out_sine,
  in_out_sine,
  in_back,
  out_back,
  in_out_back,
  in_elastic,
  out_elastic,
  in_out_elastic,
  in_bounce,
  out_bounce,
  in_out_bounce,
};
constexpr Ease kDefaultEase = Ease::out_quad;

// Easing parameters. For elastic: `overshoot` is the amplitude a (a < 1 is
// raised to 1, and then s = p/4; otherwise s = p/(2π)·asin(1/a)) and `period` p
// is in units of the duration (0 picks 0.3, or 0.45 for in-out). For back:
// `overshoot` is s (0 picks 1.70158). Unused by the other easings.
struct EaseParams {
  float overshoot = 0;
  float period = 0;
};

// Progress 0..1 mapped through the easing; exactly 0 at 0 and 1 at 1.
float evaluate_ease(Ease ease, float t, EaseParams params = {});

enum class LoopType : std::uint8_t { restart, yoyo };

namespace tween {

// A handle to a running animation; setters chain and are ignored once the
// animation has ended. Copyable and cheap.
class Tween {
 public:
  Tween() = default;
  Tween(Runtime* runtime, std::uint32_t index, std::uint32_t generation)
      : runtime_(runtime), index_(index), generation_(generation) {}

  Tween& ease(Ease e, float overshoot = 0, float period = 0);
  Tween& delay(float seconds);
  // count -1 repeats forever; a yoyo loop counts each direction as one loop.
  Tween& loops(int count, LoopType type = LoopType::restart);
  Tween& unscaled(bool on = true);  // advance on unscaled time
  Tween& on_complete(std::function<void()> callback);
  // Starts from `from` instead of the value when the animation starts.
  Tween& from(float value);
  Tween& from(Vec3 value);

  bool alive() const;
  void kill(bool complete = false);

  struct Data;  // the runtime's record of the animation

 private:
  Data* data() const;
  Runtime* runtime_ = nullptr;
  std::uint32_t index_ = 0;
  std::uint32_t generation_ = 0;
};

// Local position axis / local position / local scale / local rotation (degrees).
Tween move_x(Object* object, float to, float duration);
Tween move_y(Object* object, float to, float duration);
Tween move(Object* object, Vec3 to, float duration);
Tween scale(Object* object, Vec3 to, float duration);
Tween rotate(Object* object, float to_degrees, float duration);
// Opacity of a group, or the alpha of an image's colour.
Tween fade(CanvasGroup* group, float to, float duration);
Tween fade(Image* image, float to, float duration);
// Any float; `owner` (may be null) ties its life to an object.
Tween to(std::function<float()> getter, std::function<void(float)> setter, float to, float duration,
         Object* owner = nullptr);

// Kills every animation of the object (not its children); returns how many.
int kill(Object* object, bool complete = false);

}  // namespace tween

inline int kill_tweens(Object* object, bool complete = false) {
  return tween::kill(object, complete);
}

}  // namespace engine
