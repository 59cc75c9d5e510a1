// A screen's wiring is checked when it loads: every button's target, component and
// operation, and every call by name its objects make as they start. A broken name
// fails the load with the file, the object and the name, before a player taps it.
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "engine/component_registry.h"
#include "engine/log.h"
#include "menus_fixture.h"

namespace {

using nlohmann::json;

// Calls a deferred operation by a name it does not have, as a misspelt call would.
class MisspeltCaller : public engine::Component {
 public:
  // One real operation is registered, so the component is valid in itself and the only fault is
  // the single wrong letter in the name that awake() uses.
  MisspeltCaller() {
    register_operation("SnapTo", [] {});
  }
  // The call is made from awake(), while the screen is still starting. The test reads the load's
  // result straight afterwards without running a frame, so the bad name has to be reported when
  // the call is requested, not when the 0.1 delay runs out.
  void awake() override { invoke("SnapTp", 0.1); }
};

json read_json(const std::filesystem::path& file) {
  std::ifstream in(file);
  return json::parse(in);
}

// The first button with a click binding, and the object path it sits at.
json* first_binding(json& objects, const std::string& prefix, std::string& path) {
  // The search is depth first: an object's own components are tried before its children. The
  // pointer returned leads into the caller's JSON, so writing through it edits the screen itself,
  // and it lasts only as long as that tree does.
  for (auto& o : objects) {
    if (!o.is_object() || !o.contains("name")) continue;
    const std::string here =
        prefix.empty() ? o["name"].get<std::string>() : prefix + "/" + o["name"].get<std::string>();
    if (o.contains("components"))
      for (auto& c : o["components"])
        if (c.value("type", "") == "Button" && c.contains("fields") &&
            c["fields"].contains("on_click") && !c["fields"]["on_click"].empty()) {
          // The path is written only on a match, so a branch that finds nothing leaves the
          // caller's string untouched.
          path = here;
          return &c["fields"]["on_click"][0];
        }
    if (o.contains("children"))
      if (json* found = first_binding(o["children"], here, path)) return found;
  }
  return nullptr;
}

TEST_F(MenusTest, EveryShippedScreenAndTemplateLoadsWithItsWiringResolved) {
  engine::Runtime& rt = host_.runtime();
  // Without this check an empty screen list would let the loop pass having loaded nothing.
  ASSERT_FALSE(rt.screens().empty());
  for (const auto& info : rt.screens()) {
    engine::log::clear_recent();
    const engine::Status loaded = rt.load_screen_now(info.name);
    EXPECT_TRUE(loaded) << info.name << ": " << loaded.error();
    run("frames 2\n");
  }
  const auto templates = std::filesystem::path(DECANT_DATA_DIR) / "templates";
  int instantiated = 0;
  for (const auto& entry : std::filesystem::directory_iterator(templates)) {
    if (entry.path().extension() != ".json") continue;
    const std::string name = entry.path().stem().string();
    auto copy = rt.try_instantiate(engine::TemplateRef{name});
    EXPECT_TRUE(copy) << name << ": " << (copy ? "" : copy.error());
    if (copy) {
      copy.value()->destroy();
      ++instantiated;
    }
  }
  // Guards against a wrong or nearly empty template directory, where the loop would find nothing
  // to fail on.
  EXPECT_GT(instantiated, 10);
  run("frames 1\n");
}

TEST_F(MenusTest, BrokenWiringFailsTheLoadNamingTheFileTheObjectAndTheName) {
  // A function-level static registers the type once per process, even if the test body is
  // repeated.
  static const bool registered = engine::register_component<MisspeltCaller>("MisspeltCaller");
  ASSERT_TRUE(registered);
  engine::Runtime& rt = host_.runtime();
  const json shipped = read_json(std::filesystem::path(DECANT_DATA_DIR) / "screens/mainmenu.json");
  struct Case {
    const char* what;
    // Makes one edit to the copied screen and returns "object|name", the two texts the error must
    // contain.
    std::function<std::string(json& screen, json& binding, const std::string& path)> breaks;
    bool keeps_previous_screen;
  };
  const Case cases[] = {
      {"a missing target object",
       [](json&, json& b, const std::string& path) {
         b["target"] = "NoSuchObject";
         return path + "|NoSuchObject";
       },
       true},
      {"a missing component",
       [](json&, json& b, const std::string& path) {
         b["component"] = "NoSuchController";
         return path + "|NoSuchController";
       },
       true},
      {"a missing operation",
       [](json&, json& b, const std::string& path) {
         // Built from the shipped name, so the result stays close to a real one: "Open" would
         // become "OpenMisspelt".
         const std::string misspelt = b["operation"].get<std::string>() + "Misspelt";
         b["operation"] = misspelt;
         return path + "|" + misspelt;
       },
       true},
      {"a misspelt delayed call",
       [](json& screen, json&, const std::string&) {
         // The new object sits at the top level, so its path is just "Caller". The binding pointer
         // is not used in this case, which matters because growing the array may move its
         // elements.
         screen["objects"].push_back(
             {{"name", "Caller"}, {"components", json::array({{{"type", "MisspeltCaller"}}})}});
         return std::string("Caller|SnapTp");
       },
       false},
  };
  for (const auto& c : cases) {
    // Each case starts from a known screen other than the one being broken, so the check on
    // screen_name() can tell a kept screen from a replaced one.
    ASSERT_TRUE(rt.load_screen_now("GamePlay")) << c.what;
    json screen = shipped;
    std::string path;
    json* binding = first_binding(screen["objects"], "", path);
    ASSERT_NE(binding, nullptr);
    const std::string expected = c.breaks(screen, *binding, path);
    // Split at the first bar: "Caller|SnapTp" gives the object "Caller" and the name "SnapTp".
    const std::string object = expected.substr(0, expected.find('|'));
    const std::string name = expected.substr(expected.find('|') + 1);
    const engine::Status s = rt.load_screen_json(screen, "mainmenu.json");
    ASSERT_FALSE(s) << c.what;
    EXPECT_NE(s.error().find("mainmenu.json"), std::string::npos) << c.what << ": " << s.error();
    EXPECT_NE(s.error().find(object), std::string::npos) << c.what << ": " << s.error();
    EXPECT_NE(s.error().find(name), std::string::npos) << c.what << ": " << s.error();
    if (c.keeps_previous_screen) {
      EXPECT_EQ(rt.screen_name(), "GamePlay") << c.what;
    }
  }
  // The same file unbroken loads.
  EXPECT_TRUE(rt.load_screen_json(shipped, "mainmenu.json"));
}

}  // namespace
