// Signals: order, listeners that come and go during a call, and listeners that
// go with their component.
#include "engine/signal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/object.h"
#include "test_components.h"

using namespace engine;

namespace {

TEST(Signal, CallsInOrderAndDisconnectsFromEitherEnd) {
  Signal<int> signal;
  std::vector<std::string> calls;
  Connection a = signal.connect([&](int v) { calls.push_back("a" + std::to_string(v)); });
  Connection b = signal.connect([&](int v) { calls.push_back("b" + std::to_string(v)); });
  signal(1);
  a.disconnect();
  a.disconnect();  // twice does nothing
  signal(2);
  signal.disconnect(b);
  signal(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "b2"}));
  EXPECT_FALSE(a.connected());
  EXPECT_TRUE(signal.empty());
}

// Each row: what the first listener does during the call, and who is called in
// that call and in the next one.
TEST(Signal, ListenersChangedDuringACall) {
  struct Row {
    const char* what;
    std::vector<std::string> first_call, second_call;
  } rows[] = {
      {"removes a later one", {"first"}, {"first"}},
      {"removes itself", {"first", "second"}, {"second"}},
      {"adds one", {"first", "second"}, {"first", "second", "added"}},
  };
  for (const Row& row : rows) {
    Signal<> signal;
    std::vector<std::string> calls;
    Connection second;
    Connection first;
    bool acted = false;
    first = signal.connect([&] {
      calls.push_back("first");
      if (acted) return;
      acted = true;
      const std::string what = row.what;
      if (what == "removes a later one") second.disconnect();
      if (what == "removes itself") first.disconnect();
      if (what == "adds one") signal.connect([&] { calls.push_back("added"); });
    });
    second = signal.connect([&] { calls.push_back("second"); });
    signal();
    EXPECT_EQ(calls, row.first_call) << row.what;
    calls.clear();
    signal();
    EXPECT_EQ(calls, row.second_call) << row.what;
  }
}

TEST(Signal, AListenerGoesWithItsComponent) {
  Runtime rt{engine_test::fixture_config()};
  ASSERT_TRUE(rt.load_screen_now("MainMenu")) << rt.last_load_error();
  Object* a = rt.find("A");
  ASSERT_NE(a, nullptr);
  Component* owner = a->get_component("Recorder");
  ASSERT_NE(owner, nullptr);
  Signal<> signal;
  int owned = 0, free = 0;
  Connection c = signal.connect(*owner, [&] { ++owned; });
  ScopedConnection scoped = signal.connect([&] { ++free; });
  signal();
  a->destroy();
  rt.step();  // destruction takes effect at the end of the frame
  signal();
  EXPECT_EQ(owned, 1);
  EXPECT_EQ(free, 2);
  EXPECT_FALSE(c.connected());
  EXPECT_EQ(signal.size(), 1u);
  scoped.disconnect();
  EXPECT_TRUE(signal.empty());
}

}  // namespace
