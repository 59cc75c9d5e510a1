// Shared helpers of the engine tests.
#include "test_components.h"

namespace engine_test {

std::vector<std::string>& events() {
  static std::vector<std::string> list;
  return list;
}

void register_test_components() {
  // The static initialiser runs on the first call only, so every fixture may call this without
  // registering the type a second time.
  static const bool done = engine::register_component<Recorder>("Recorder");
  (void)done;
}

engine::RuntimeConfig fixture_config() {
  register_test_components();
  engine::RuntimeConfig c;
  c.data_dir = ENGINE_FIXTURES_DIR;
  return c;
}

}  // namespace engine_test
