// Screen files that fail to load, template copies and copies of live objects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "test_components.h"

using namespace engine;
using engine_test::Recorder;

namespace {

// Loads good and bad screens into a fresh Runtime per test and checks what is left standing. A
// failed load has to return or log an error naming the file and the place in it, with the previous
// screen untouched. The later tests copy objects, from templates and from the live screen, and
// check that references within the copied tree point into the copy while others keep their target.
struct Screens : ::testing::Test {
  Runtime rt{engine_test::fixture_config()};
};

// The list of screens reads each file's own name and build index, up to where
// both are known; the objects (which hold names of their own) wait until the screen
// loads, and a file broken before its name and index are read gives neither.
TEST(ScreenList, EachFileGivesItsOwnNameAndIndex) {
  namespace fs = std::filesystem;
  // mkdtemp writes the final name over the X characters, so it needs a string it may change.
  std::string pattern = (fs::temp_directory_path() / "decant-screens-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  fs::create_directories(dir / "screens");
  // Inner and its index 9 come first in their file, to show that nested values are not taken for
  // the screen's own. Where no name is gained the file name without its extension stands in, and
  // an index that is missing, not a number or too large for an int gives -1. The two broken files
  // differ in order: late_break has both values before the error, broken has just the name.
  const std::pair<const char*, const char*> files[] = {
      {"a_file.json", R"({"objects": [{"name": "Inner", "build_index": 9,
                          "children": [{"name": "Deeper"}]}],
                          "name": "Named", "build_index": 3})"},
      {"plain.json", R"({"build_index": "two", "objects": []})"},
      {"broken.json", R"({"name": "Broken", "objects": [,], "build_index": 4})"},
      {"late_break.json", R"({"build_index": 7, "name": "LateBreak", "objects": [,]})"},
      {"huge.json", R"({"name": "Huge", "build_index": 99999999999})"},
      {"list.json", R"([{"name": "NotAScreen"}])"},
  };
  // Each temporary stream closes at the end of its statement, so the files are complete on disk
  // before the Runtime is made.
  for (const auto& [name, text] : files) std::ofstream(dir / "screens" / name) << text;
  RuntimeConfig config = engine_test::fixture_config();
  config.data_dir = dir.string();
  Runtime rt{config};
  std::map<std::string, int> listed;
  for (const auto& info : rt.screens()) listed[info.name] = info.build_index;
  const std::map<std::string, int> expected = {{"Named", 3}, {"plain", -1},    {"broken", -1},
                                               {"list", -1}, {"LateBreak", 7}, {"Huge", -1}};
  EXPECT_EQ(listed, expected);
  fs::remove_all(dir);
}

TEST_F(Screens, BadReferenceGivesOneErrorAndKeepsThePreviousScreen) {
  ASSERT_TRUE(rt.load_screen_now("MainMenu"));
  Object* a = rt.find("A");
  // Drops the events of the MainMenu load, so that the empty list at the end speaks for the failed
  // load alone.
  engine_test::events().clear();
  Status s = rt.load_screen_now("broken");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("Broken.json"), std::string::npos) << s.error();
  // Indexes in the path count from 0: this is the first component on the first child of the second
  // top-level object.
  EXPECT_NE(s.error().find("/objects/1/children/0/components/0/fields/friend"), std::string::npos)
      << s.error();
  EXPECT_NE(s.error().find("D/Nowhere"), std::string::npos) << s.error();
  EXPECT_EQ(rt.screen_name(), "MainMenu");
  // Compares pointers, so a MainMenu torn down and built again would not pass for the one that was
  // kept.
  EXPECT_EQ(rt.find("A"), a);
  EXPECT_EQ(rt.find("C"), nullptr);
  EXPECT_TRUE(engine_test::events().empty());  // nothing of either screen was called
}

TEST_F(Screens, MalformedInputIsNamedWithItsPlace) {
  ASSERT_TRUE(rt.load_screen_now("MainMenu"));
  struct Case {
    const char* json;
    const char* place;
    const char* problem;
  };
  // Some cases have more than one thing to trip over, and the expected place tells which is
  // reported: the child with a two-number position is faulted for its missing name, while an
  // object with a template and no name is faulted for the template.
  const Case cases[] = {
      {R"({"objects":[{"name":"X","components":[{"type":"Nope"}]}]})",
       "/objects/0/components/0/type", "unknown component type"},
      {R"({"objects":[{"name":"X","components":[{"type":"Recorder","fields":{"lable":"x"}}]}]})",
       "/objects/0/components/0/fields/lable", "unknown field"},
      {R"({"objects":[{"name":"X","components":[{"type":"Image","fields":{"color":"#GG0000"}}]}]})",
       "/fields/color", "not a colour"},
      {R"({"objects":[{"name":"X","children":[{"position":[1,2]}]}]})",
       "/objects/0/children/0/name", "needs a name"},
      {R"({"objects":[{"template":"Missing"}]})", "/objects/0/template", "no template"},
      {R"({"objects":{}})", "/objects", "missing list"},
  };
  for (const auto& c : cases) {
    // The text comes from memory, so the second argument supplies the file name that errors quote.
    Status s = rt.load_screen_json(nlohmann::json::parse(c.json), "inline.json");
    ASSERT_FALSE(s) << c.json;
    EXPECT_NE(s.error().find("inline.json"), std::string::npos) << s.error();
    EXPECT_NE(s.error().find(c.place), std::string::npos) << s.error();
    EXPECT_NE(s.error().find(c.problem), std::string::npos) << s.error();
    // MainMenu has to survive every case, since the loop never loads it again.
    EXPECT_NE(rt.find("A/B"), nullptr);
  }
  Status bad = rt.load_screen_now("BadJson");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("BadJson.json"), std::string::npos) << bad.error();
  EXPECT_NE(bad.error().find("not valid JSON"), std::string::npos) << bad.error();
}

TEST_F(Screens, PendingLoadFailureIsLogged) {
  ASSERT_TRUE(rt.load_screen_now("MainMenu"));
  log::clear_recent();
  // Succeeds even though the screen is bad: the load waits for the next step, where no caller is
  // left to take a Status, so the log is the one place the error shows.
  ASSERT_TRUE(rt.load_screen("Broken"));
  rt.step();
  EXPECT_EQ(rt.screen_name(), "MainMenu");
  auto lines = log::take_recent();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().level, log::Level::error);
  EXPECT_NE(lines.back().message.find("D/Nowhere"), std::string::npos);
}

TEST_F(Screens, TemplateCopiesPointIntoThemselves) {
  ASSERT_TRUE(rt.load_screen_now("LevelSelection"));
  Object* first = rt.find("Bottle");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->local_position(), (Vec3{2, 3, 0}));
  // Placed under the first copy with no offset of its own, so its world position is that of its
  // parent, (2, 3, 0).
  Object* second = rt.instantiate(TemplateRef{"Holder"}, first);
  ASSERT_NE(second, nullptr);
  // Looking up Inner from each copy catches a reference that still points at the template or into
  // the other copy.
  for (Object* copy : {first, second}) {
    auto* rec = copy->get_component<Recorder>();
    EXPECT_EQ(rec->friend_object, copy->find("Inner"));
    EXPECT_EQ(rec->partner, copy->find("Inner")->get_component<Recorder>());
  }
  EXPECT_EQ(second->position(), (Vec3{2, 3, 0}));  // template root at its own origin
  EXPECT_EQ(rt.instantiate(TemplateRef{"Missing"}), nullptr);
}

TEST_F(Screens, CopyOfLiveObjectRemapsInsideAndKeepsOutside) {
  ASSERT_TRUE(rt.load_screen_now("MainMenu"));
  Object* a = rt.find("A");
  a->set_local_position({1, 2, 0});
  Object* outside = rt.find("Main Camera");
  auto* b = a->find("B")->get_component<Recorder>();
  // Set before the copy is made, so that the tree holds one reference leading out of it beside
  // those that stay inside.
  b->friend_object = outside;
  Object* copy = rt.instantiate(*a);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, a);
  EXPECT_EQ(copy->position(), a->position());
  auto* copy_a = copy->get_component<Recorder>();
  auto* copy_b = copy->find("B")->get_component<Recorder>();
  EXPECT_EQ(copy_a->friend_object, copy->find("B"));  // remapped into the copy
  EXPECT_EQ(copy_b->partner, copy_a);
  EXPECT_EQ(copy_b->friend_object, outside);  // outside references stay
  // The inactive state is copied too, and find() still reaches the object by name.
  EXPECT_FALSE(copy->find("Hidden")->active_self());
}

}  // namespace
