// One frame of a busy screen: 1,000 live objects (half of them drawn), 200
// running value animations and 100 timed routines. Target: at most 50 µs.
#include <benchmark/benchmark.h>

#include "engine/engine.h"

namespace {

// The loop never ends. Each pass suspends at next_frame, so a started routine adds one resume and
// one rotation to every frame measured.
class Spinner : public engine::Component {
 public:
  engine::Routine spin() {
    for (;;) {
      object().rotate_around({0, 0, 0}, time().delta_time * 10);
      co_await engine::next_frame();
    }
  }
};

void BM_Frame(benchmark::State& state) {
  engine::Runtime rt;
  engine::Object* root = rt.create_object("Root");
  std::vector<engine::Object*> objects;
  for (int i = 0; i < 1000; ++i) {
    // The first 100 objects hang from the root and the other 900 are shared among them, nine each:
    // object 250 goes under object 50.
    engine::Object* parent = i < 100 ? root : objects[i % 100];
    engine::Object* o = rt.create_object("Item" + std::to_string(i), parent);
    o->set_local_position({static_cast<float>(i % 10), static_cast<float>(i / 10), 0});
    if (i % 2 == 0) {
      auto* sprite = o->add_component<engine::SpriteRenderer>();
      sprite->sprite.name = "bottle";
      sprite->sorting_order = i % 5;
      sprite->material.set_float("_fillamount", 0.5f);
    }
    objects.push_back(o);
  }
  for (int i = 0; i < 200; ++i)
    engine::tween::move_x(objects[i * 5], 100, 1.0f)
        .ease(engine::Ease::out_elastic, 0.15f, 0.65f)
        .loops(-1, engine::LoopType::yoyo);
  // The indices run 1, 11, ... 991: odd, so none has a sprite, and never a multiple of 5, so none
  // is animated above. add_component runs before the argument's get_component finds the Spinner,
  // because C++17 evaluates the called object before the arguments.
  for (int i = 0; i < 100; ++i)
    objects[i * 10 + 1]->add_component<Spinner>()->start_routine(
        objects[i * 10 + 1]->get_component<Spinner>()->spin());
  rt.step_frames(5);  // warm up: starts run, buffers reach their size

  for (auto _ : state) {
    rt.step();
    benchmark::DoNotOptimize(rt.draw_list().world.size());
  }
  state.counters["objects"] = 1000;
  // An inverted rate is elapsed time over the value: 200,000 frames in 2 s give 2 / 0.2 = 10
  // microseconds.
  state.counters["us_per_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace
