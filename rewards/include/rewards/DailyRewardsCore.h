// The daily rewards' timer base: one instance per concrete type, the device's local
// time read at start and on resume and advanced by frame time in between.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/component.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "engine/signal.h"

namespace decant {

// "HH:MM:SS" of a span: its hours within the day, minutes and seconds, two digits each.
std::string format_time_span(std::chrono::milliseconds span);

template <class T>
class DailyRewardsCore : public engine::Component {
 public:
  bool isSingleton = true;
  std::string errorMessage;
  bool isErrorConnect = false;
  engine::TimePoint now{};
  int maxRetries = 3;
  engine::Signal<bool, std::string> onInitialize;
  bool isInitialized = false;

  static T* _instance;

  // The live one, found in the screen, or a hidden object made to carry one.
  static T* instance() {
    if (_instance && !_instance->destroyed()) return _instance;
    auto* runtime = engine::Runtime::current();
    if (!runtime) return nullptr;
    T* found = nullptr;
    runtime->for_each_object([&](engine::Object& o) {
      if (!found)
        if (auto* t = o.get_component<T>(); t && !t->destroyed()) found = t;
    });
    if (found) return _instance = found;
    engine::Object* holder = runtime->create_object("DailyRewardsTimer");
    holder->set_active(false);
    found = holder->add_component<T>();
    _instance = found;
    return found;
  }

  void fields(engine::Fields& f) override {
    f("isSingleton", isSingleton);
    f("maxRetries", maxRetries);
  }

  void awake() override {
    if (_instance && _instance != this && !_instance->destroyed()) {
      object().destroy();
      return;
    }
    _instance = static_cast<T*>(this);
    if (!isSingleton) return;
    // Only a top-level object can outlive its screen; a panel inside a canvas
    // stays in its screen and the next screen's panel takes over from the store.
    if (!object().parent())
      object().keep_across_loads();
    else
      engine::log::info("daily rewards: the timer lives inside a panel and stays with its screen");
  }

  void on_destroy() override {
    if (_instance == this) _instance = nullptr;
  }

  void InitializeDate() {
    now = engine::platform().clock.local_now();
    carry_ms_ = 0;
    isInitialized = true;
  }

  void RefreshTime() {
    now = engine::platform().clock.local_now();
    carry_ms_ = 0;
  }

  // A device clock that has moved away from our count (set by the player, or
  // the app was suspended) is taken as a resume: the count restarts from it.
  void TickTime() {
    if (!isInitialized) return;
    carry_ms_ += (static_cast<double>(time().unscaled_delta_time) + time().slept) * 1000.0;
    const auto whole = static_cast<long long>(carry_ms_);
    carry_ms_ -= static_cast<double>(whole);
    now += std::chrono::milliseconds(whole);
    const auto device = engine::platform().clock.local_now();
    if (std::abs(engine::seconds_between(now, device)) > kResyncSeconds) OnApplicationResume();
  }

  static std::string GetFormattedTime(std::chrono::milliseconds span) {
    return format_time_span(span);
  }

  virtual void OnApplicationResume() { RefreshTime(); }

 private:
  static constexpr double kResyncSeconds = 2.0;
  double carry_ms_ = 0;
};

template <class T>
T* DailyRewardsCore<T>::_instance = nullptr;

}  // namespace decant
