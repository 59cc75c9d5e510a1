// Small components the engine tests attach to fixture objects.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"

namespace engine_test {

// Every lifecycle call, as "name:event", in call order.
std::vector<std::string>& events();

class Recorder : public engine::Component {
 public:
  std::string label;
  engine::Object* friend_object = nullptr;
  Recorder* partner = nullptr;
  int updates = 0;

  void fields(engine::Fields& f) override {
    f("label", label);
    f("friend", friend_object);
    f("partner", partner);
  }
  void awake() override { record("awake"); }
  void on_enable() override { record("on_enable"); }
  void start() override { record("start"); }
  void update() override { ++updates; }
  void on_disable() override { record("on_disable"); }
  void on_destroy() override { record("on_destroy"); }

 private:
  void record(const char* what) { events().push_back(label + ":" + what); }
};

// Registers the test components once.
void register_test_components();

// A runtime over the fixture folder with the test components registered.
engine::RuntimeConfig fixture_config();

}  // namespace engine_test
