// Easing equations and the value animations the runtime advances each frame.
#include "engine/tween.h"

#include <cmath>

#include "engine/canvas.h"
#include "engine/image.h"
#include "engine/object.h"
#include "runtime_impl.h"

namespace engine {

namespace {
// Shapes progress with easing curves and drives animations of object and component values from
// slots in the runtime. A starting call such as move_x fills a Data record and create places it in
// a slot; the returned handle carries index and generation, so its setters do nothing once the
// tween has ended. Each run_tweens pass uses up the delay, captures the start value, counts loops
// and writes the eased value. A finished or killed slot goes on the free list for create to reuse.
constexpr float kTwoPi = 2.0f * kPi;

// Four parabolas that meet at height 1, with low points of 0.75, 0.9375 and 0.984375 between the
// touches. At t = 1/2.75 the first reaches 1 and the second starts there too: 7.5625 · (0.5/2.75)²
// + 0.75 = 1.
float out_bounce(float t) {
  const float n = 7.5625f, d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) {
    t -= 1.5f / d;
    return n * t * t + 0.75f;
  }
  if (t < 2.5f / d) {
    t -= 2.25f / d;
    return n * t * t + 0.9375f;
  }
  t -= 2.625f / d;
  return n * t * t + 0.984375f;
}

// Penner's elastic terms with change 1 and duration 1 (2^x as exp2, which gives
// the same floats as pow(2, x) over the range used here, and faster): amplitudes below 1 are
// raised to 1 (then s = p/4), otherwise s = p/(2π)·asin(1/a).
void elastic_shape(float overshoot, float period, float default_period, float& a, float& p,
                   float& s) {
  p = period > 0 ? period : default_period;
  a = overshoot;
  if (a < 1) {
    a = 1;
    s = p / 4;
  } else {
    s = p / kTwoPi * std::asin(1 / a);
  }
}
}  // namespace

// Pins both ends exactly, whatever a curve's own rounding would give. Between them the result may
// leave the range 0 to 1: out_back with s = 1.70158 gives about 1.088 at t = 0.5.
float evaluate_ease(Ease ease, float t, EaseParams params) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  switch (ease) {
    case Ease::linear:
      return t;
    case Ease::in_quad:
      return t * t;
    case Ease::out_quad:
      return -t * (t - 2);
    case Ease::in_out_quad:
      return t < 0.5f ? 2 * t * t : -1 + (4 - 2 * t) * t;
    case Ease::in_cubic:
      return t * t * t;
    case Ease::out_cubic: {
      const float u = t - 1;
      return u * u * u + 1;
    }
    case Ease::in_out_cubic:
      return t < 0.5f ? 4 * t * t * t : (t - 1) * (2 * t - 2) * (2 * t - 2) + 1;
    case Ease::in_sine:
      return 1 - std::cos(t * kPi / 2);
    case Ease::out_sine:
      return std::sin(t * kPi / 2);
    case Ease::in_out_sine:
      return -0.5f * (std::cos(kPi * t) - 1);
    case Ease::in_back: {
      const float s = params.overshoot > 0 ? params.overshoot : 1.70158f;
      return t * t * ((s + 1) * t - s);
    }
    case Ease::out_back: {
      const float s = params.overshoot > 0 ? params.overshoot : 1.70158f;
      const float u = t - 1;
      return u * u * ((s + 1) * u + s) + 1;
    }
    case Ease::in_out_back: {
      const float s = (params.overshoot > 0 ? params.overshoot : 1.70158f) * 1.525f;
      float u = t * 2;
      if (u < 1) return 0.5f * (u * u * ((s + 1) * u - s));
      u -= 2;
      return 0.5f * (u * u * ((s + 1) * u + s) + 2);
    }
    case Ease::in_elastic: {
      float a, p, s;
      elastic_shape(params.overshoot, params.period, 0.3f, a, p, s);
      const float u = t - 1;
      return -(a * std::exp2(10 * u) * std::sin((u - s) * kTwoPi / p));
    }
    case Ease::out_elastic: {
      float a, p, s;
      elastic_shape(params.overshoot, params.period, 0.3f, a, p, s);
      return a * std::exp2(-10 * t) * std::sin((t - s) * kTwoPi / p) + 1;
    }
    case Ease::in_out_elastic: {
      float a, p, s;
      elastic_shape(params.overshoot, params.period, 0.45f, a, p, s);
      const float u = t * 2 - 1;
      if (u < 0) return -0.5f * (a * std::exp2(10 * u) * std::sin((u - s) * kTwoPi / p));
      return a * std::exp2(-10 * u) * std::sin((u - s) * kTwoPi / p) * 0.5f + 1;
    }
    case Ease::in_bounce:
      return 1 - out_bounce(1 - t);
    case Ease::out_bounce:
      return out_bounce(t);
    case Ease::in_out_bounce:
      return t < 0.5f ? (1 - out_bounce(1 - 2 * t)) * 0.5f : out_bounce(2 * t - 1) * 0.5f + 0.5f;
  }
  return t;
}

namespace tween {

using Data = Tween::Data;

namespace {
Runtime* runtime_of(Object* o) {
  return o ? &o->runtime() : Runtime::current();
}

// Takes a freed slot before growing the list, and raises the slot's generation by one. Handles
// left over from the slot's previous tween then fail the check in data(): one holding generation 4
// finds 5.
Tween create(Runtime* rt, Data d) {
  if (!rt) return {};
  auto& impl = impl_of(*rt);
  std::uint32_t index;
  if (!impl.free_tweens.empty()) {
    index = impl.free_tweens.back();
    impl.free_tweens.pop_back();
  } else {
    index = static_cast<std::uint32_t>(impl.tweens.size());
    impl.tweens.emplace_back();
  }
  const std::uint32_t generation = impl.tweens[index].generation + 1;
  d.generation = generation;
  d.alive = true;
  impl.tweens[index] = std::move(d);
  return Tween(rt, index, generation);
}

// Single-number targets travel in x, move_y included, so that run_tweens can blend every target as
// one Vec3. write has to unpack them the same way.
Vec3 read(const Data& d) {
  switch (d.target) {
    case Data::Target::move_x:
      return {d.owner->local_position().x, 0, 0};
    case Data::Target::move_y:
      return {d.owner->local_position().y, 0, 0};
    case Data::Target::move:
      return d.owner->local_position();
    case Data::Target::scale:
      return d.owner->local_scale();
    case Data::Target::rotate:
      return {d.owner->local_rotation(), 0, 0};
    case Data::Target::group_alpha:
      return {static_cast<CanvasGroup*>(d.component)->alpha, 0, 0};
    case Data::Target::image_alpha:
      return {static_cast<Image*>(d.component)->color.a, 0, 0};
    case Data::Target::custom:
      return {d.getter ? d.getter() : 0, 0, 0};
  }
  return {};
}

void write(Data& d, Vec3 v) {
  switch (d.target) {
    case Data::Target::move_x: {
      // Only one axis is replaced in the position as it is now, which lets a move_x and a move_y
      // tween run on one object together.
      Vec3 p = d.owner->local_position();
      p.x = v.x;
      d.owner->set_local_position(p);
      break;
    }
    case Data::Target::move_y: {
      Vec3 p = d.owner->local_position();
      p.y = v.x;
      d.owner->set_local_position(p);
      break;
    }
    case Data::Target::move:
      d.owner->set_local_position(v);
      break;
    case Data::Target::scale:
      d.owner->set_local_scale(v);
      break;
    case Data::Target::rotate:
      d.owner->set_local_rotation(v.x);
      break;
    case Data::Target::group_alpha:
      static_cast<CanvasGroup*>(d.component)->alpha = v.x;
      break;
    case Data::Target::image_alpha:
      static_cast<Image*>(d.component)->color.a = v.x;
      break;
    case Data::Target::custom:
      if (d.setter) d.setter(v.x);
      break;
  }
}

// The component must be of the type the target implies, because read and write cast it without a
// check; the fade overloads pair the two.
Tween object_tween(Object* o, Data::Target target, Vec3 to, float duration,
                   Component* component = nullptr) {
  if (!o || o->destroyed()) return {};
  Data d;
  d.target = target;
  d.owner = o;
  d.component = component;
  d.to = to;
  d.duration = duration;
  return create(&o->runtime(), std::move(d));
}
}  // namespace

Data* Tween::data() const {
  if (!runtime_) return nullptr;
  auto& tweens = impl_of(*runtime_).tweens;
  if (index_ >= tweens.size()) return nullptr;
  Data& d = tweens[index_];
  return d.alive && d.generation == generation_ ? &d : nullptr;
}

Tween& Tween::ease(Ease e, float overshoot, float period) {
  if (Data* d = data()) {
    d->ease = e;
    d->params = {overshoot, period};
  }
  return *this;
}
Tween& Tween::delay(float seconds) {
  if (Data* d = data()) d->delay = seconds > 0 ? seconds : 0;
  return *this;
}
Tween& Tween::loops(int count, LoopType type) {
  if (Data* d = data()) {
    // A negative count never meets the end test in run_tweens, so it loops until killed; 0 is
    // turned into 1.
    d->loops = count == 0 ? 1 : count;
    d->loop_type = type;
  }
  return *this;
}
Tween& Tween::unscaled(bool on) {
  if (Data* d = data()) d->unscaled = on;
  return *this;
}
Tween& Tween::on_complete(std::function<void()> callback) {
  if (Data* d = data()) d->on_complete = std::move(callback);
  return *this;
}
Tween& Tween::from(float value) {
  return from(Vec3{value, 0, 0});
}
// Writes the value at once, so the target already shows it while a delay is still running, and
// marks it as given so that run_tweens doesn't replace it with the target's own value.
Tween& Tween::from(Vec3 value) {
  if (Data* d = data()) {
    d->from = value;
    d->from_given = true;
    d->started = true;
    write(*d, value);
  }
  return *this;
}
bool Tween::alive() const {
  return data() != nullptr;
}

void Tween::kill(bool complete) {
  Data* d = data();
  if (!d) return;
  // The callback is taken out first and called last, when the slot is dead and on the free list,
  // so it may start a new tween that reuses this slot. It runs only when complete is set.
  auto callback = std::move(d->on_complete);
  if (complete) write(*d, d->to);
  d->alive = false;
  d->getter = nullptr;
  d->setter = nullptr;
  impl_of(*runtime_).free_tweens.push_back(index_);
  if (complete && callback) callback();
}

Tween move_x(Object* o, float to, float duration) {
  return object_tween(o, Data::Target::move_x, {to, 0, 0}, duration);
}
Tween move_y(Object* o, float to, float duration) {
  return object_tween(o, Data::Target::move_y, {to, 0, 0}, duration);
}
Tween move(Object* o, Vec3 to, float duration) {
  return object_tween(o, Data::Target::move, to, duration);
}
Tween scale(Object* o, Vec3 to, float duration) {
  return object_tween(o, Data::Target::scale, to, duration);
}
Tween rotate(Object* o, float to, float duration) {
  return object_tween(o, Data::Target::rotate, {to, 0, 0}, duration);
}
Tween fade(CanvasGroup* group, float to, float duration) {
  if (!group) return {};
  return object_tween(&group->object(), Data::Target::group_alpha, {to, 0, 0}, duration, group);
}
Tween fade(Image* image, float to, float duration) {
  if (!image) return {};
  return object_tween(&image->object(), Data::Target::image_alpha, {to, 0, 0}, duration, image);
}
// With no owner the tween goes to the current runtime, or comes back empty if there is none.
// Killing by object can't reach such a tween, so stopping it early takes its handle.
Tween to(std::function<float()> getter, std::function<void(float)> setter, float to_value,
         float duration, Object* owner) {
  Data d;
  d.target = Data::Target::custom;
  d.owner = owner;
  d.getter = std::move(getter);
  d.setter = std::move(setter);
  d.to = {to_value, 0, 0};
  d.duration = duration;
  return create(runtime_of(owner), std::move(d));
}

int kill(Object* object, bool complete) {
  if (!object) return 0;
  auto& impl = impl_of(object->runtime());
  int n = 0;
  for (std::uint32_t i = 0; i < impl.tweens.size(); ++i) {
    Data& d = impl.tweens[i];
    if (!d.alive || d.owner != object) continue;
    Tween(&object->runtime(), i, d.generation).kill(complete);
    ++n;
  }
  return n;
}

}  // namespace tween

// Ends the tweens without a last write and without calling on_complete. Either argument may be
// null and then matches nothing; clearing the functions releases what they captured.
void Runtime::Impl::kill_tweens_of(Object* o, Component* c) {
  for (std::uint32_t i = 0; i < tweens.size(); ++i) {
    auto& d = tweens[i];
    if (!d.alive) continue;
    if ((o && d.owner == o) || (c && d.component == c)) {
      d.alive = false;
      d.on_complete = nullptr;
      d.getter = nullptr;
      d.setter = nullptr;
      free_tweens.push_back(i);
    }
  }
}

void Runtime::Impl::run_tweens() {
  // The count is fixed before the loop, so a tween that a callback appends waits for the next
  // pass; one put into a freed slot further on still runs in this one.
  const size_t n = tweens.size();
  for (std::uint32_t i = 0; i < n; ++i) {
    tween::Tween::Data* d = &tweens[i];
    if (!d->alive) continue;
    float dt = d->unscaled ? time.unscaled_delta_time : time.delta_time;
    if (d->delay > 0) {
      d->delay -= dt;
      if (d->delay > 0) continue;
      // The part of the frame past the delay counts as play time: 0.1 s left and a 0.25 s frame
      // give 0.15 s of movement.
      dt = -d->delay;
      d->delay = 0;
    }
    if (!d->started) {
      d->started = true;
      if (!d->from_given) d->from = tween::read(*d);
    }
    d->elapsed += dt;
    bool finished = false;
    // Time beyond one loop carries into the next: with duration 0.5, elapsed 1.2 and 3 loops, two
    // loops are counted and 0.2 remains. A duration of 0 or less counts one loop per pass, and the
    // break below keeps an endless one from spinning here.
    while (d->duration <= 0 || d->elapsed >= d->duration) {
      d->loops_done++;
      if (d->loops >= 0 && d->loops_done >= d->loops) {
        finished = true;
        break;
      }
      d->elapsed = d->duration > 0 ? d->elapsed - d->duration : 0;
      if (d->duration <= 0) break;
    }
    const bool reversed = d->loop_type == LoopType::yoyo && (d->loops_done % 2 == 1);
    const Vec3 a = reversed ? d->to : d->from;
    const Vec3 b = reversed ? d->from : d->to;
    if (finished) {
      // The last loop ends exactly on its end value, whatever the rounding.
      const bool ends_reversed = d->loop_type == LoopType::yoyo && d->loops_done % 2 == 0;
      // loops_done already includes the last loop here, so the parity is the opposite of reversed:
      // after 2 yoyo loops the value is back at from, after 1 or 3 it rests at to.
      tween::write(*d, ends_reversed ? d->from : d->to);
      auto callback = std::move(d->on_complete);
      d->alive = false;
      d->getter = nullptr;
      d->setter = nullptr;
      free_tweens.push_back(i);
      if (callback) callback();
      continue;
    }
    const float progress = d->duration > 0 ? d->elapsed / d->duration : 1;
    const float e = evaluate_ease(d->ease, progress, d->params);
    tween::write(*d, a + (b - a) * e);
  }
}

}  // namespace engine
