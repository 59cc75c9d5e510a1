// Field overrides on template instances in screen files, and fields of the
// engine's own components that screens set (the camera's viewport).
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "engine/type_name.h"
#include "test_components.h"

using namespace engine;
using engine_test::Recorder;
using nlohmann::json;

namespace type_names {
struct Plain {};
template <class T>
struct Box {
  struct Inner {};
};
inline std::function<void()> action() {
  return [] {};
}
}  // namespace type_names

namespace {

struct Hidden {};

// Messages name types by what their mangled names spell out.
TEST(TypeNames, ReadFromTheMangledName) {
  EXPECT_EQ(readable_type_name(typeid(type_names::Plain)), "type_names::Plain");
  EXPECT_EQ(readable_type_name(typeid(type_names::Box<type_names::Plain>)), "type_names::Box");
  EXPECT_EQ(readable_type_name(typeid(type_names::Box<int>::Inner)), "type_names::Box::Inner");
  EXPECT_EQ(readable_type_name(typeid(Hidden)), "Hidden");
  EXPECT_EQ(readable_type_name(typeid(int)), typeid(int).name());
  // A lambda is named after the function it is written in (and, by some compilers,
  // its own number there).
  EXPECT_EQ(readable_type_name(type_names::action().target_type()).rfind("type_names::action", 0),
            0u);
}

// Loads small screens built around the LevelButton template and checks how an instance's "fields"
// change its copy. A key names a component type on the instance's root, or a child and a type as
// in "Label:Text". load() puts the instance under Grid, beside a Target object, so its place is
// always /objects/1/children/0 and references have something to find. The camera test stands
// apart, with its own Runtime, and follows a viewport from JSON to pixels.
struct TemplateFields : ::testing::Test {
  Runtime rt{engine_test::fixture_config()};
  Status load(const std::string& instance_json) {
    // In these brace lists, a list made up solely of pairs that begin with a string becomes a JSON
    // object and other lists become arrays, so one brace more or less changes the shape of the
    // screen.
    const json screen = {
        {"objects",
         {{{"name", "Target"}}, {{"name", "Grid"}, {"children", {json::parse(instance_json)}}}}}};
    return rt.load_screen_json(screen, "inline.json");
  }
};

TEST_F(TemplateFields, OverridesReachRootAndChildComponentsAndKeepTheRest) {
  // Overrides two components on the root and one on a child, including a reference, in a single
  // load.
  ASSERT_TRUE(load(R"({"template": "LevelButton", "name": "Level7",
      "fields": {"Button": {"interactable": false},
                 "Recorder": {"label": "seven", "friend": "Target"},
                 "Label:Text": {"text": "7", "color": "#FFCC00"}}})"))
      << rt.last_load_error();
  Object* button = rt.find("Grid/Level7");
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->get_component<Button>()->interactable);
  EXPECT_EQ(button->get_component<Image>()->sprite.name, "level_open");  // untouched
  auto* rec = button->get_component<Recorder>();
  EXPECT_EQ(rec->label, "seven");
  EXPECT_EQ(rec->friend_object, rt.find("Target"));  // a screen path, resolved in the screen
  auto* text = button->find("Label")->get_component<Text>();
  EXPECT_EQ(text->text, "7");
  EXPECT_EQ(text->color, *Color::parse("#FFCC00"));
  // Sits in the same Text component as two overridden fields: an override replaces the fields it
  // names, not the whole component.
  EXPECT_EQ(text->font_size, 64);
  // Awake saw the overridden values: the copy was finished before it ran.
  EXPECT_EQ(engine_test::events().back(), "seven:on_enable");

  // Each instance is its own copy.
  ASSERT_TRUE(load(R"({"template": "LevelButton", "name": "Plain"})"));
  // The template's own text is back, so the earlier override changed the instance and not the
  // template.
  EXPECT_EQ(rt.find("Grid/Plain/Label")->get_component<Text>()->text, "0");
  // Without an override the reference stays inside the copy and leads to its own Label; the
  // override above was looked up from the screen's root instead.
  EXPECT_EQ(rt.find("Grid/Plain")->get_component<Recorder>()->friend_object,
            rt.find("Grid/Plain/Label"));
}

TEST_F(TemplateFields, BadOverridesNameTheirPlaceAndKeepTheScreen) {
  // Gives the failing loads below a screen to preserve.
  ASSERT_TRUE(load(R"({"template": "LevelButton", "name": "Good"})"));
  struct Case {
    const char* fields;
    const char* place;
    const char* problem;
  };
  // The first two fail on the key, since an override cannot add a component or a child. The next
  // two fail on a field's name or value, the fifth on a reference that finds nothing, and the last
  // because fields is a list.
  const Case cases[] = {
      {R"({"Slider": {}})", "/fields/Slider", "has no Slider"},
      {R"({"Nowhere:Text": {"text": "x"}})", "/fields/Nowhere:Text", "has no object \"Nowhere\""},
      {R"({"Label:Text": {"txet": "x"}})", "/fields/Label:Text/txet", "unknown field"},
      {R"({"Label:Text": {"font_size": "big"}})", "/fields/Label:Text/font_size", "whole number"},
      {R"({"Recorder": {"friend": "Grid/Missing"}})", "/fields/Recorder/friend", "no object"},
      {R"(["Button"])", "/fields", "expected an object"},
  };
  for (const auto& c : cases) {
    // The fields text is pasted in unquoted, so it must be valid JSON by itself.
    const std::string instance =
        std::string(R"({"template": "LevelButton", "name": "Bad", "fields": )") + c.fields + "}";
    Status s = load(instance);
    ASSERT_FALSE(s) << c.fields;
    EXPECT_NE(s.error().find("/objects/1/children/0" + std::string(c.place)), std::string::npos)
        << s.error();
    EXPECT_NE(s.error().find(c.problem), std::string::npos) << s.error();
    EXPECT_NE(rt.find("Grid/Good"), nullptr);  // the previous screen stays
  }
}

TEST(CameraFields, ViewportIsReadFromTheScreen) {
  Runtime rt{engine_test::fixture_config()};
  const json screen = json::parse(R"({"objects": [{"name": "Main Camera", "components": [
      {"type": "Camera", "fields": {"viewport": {"x": 0, "y": 0.5, "width": 1, "height": 0.5}}}]}]})");
  ASSERT_TRUE(rt.load_screen_json(screen, "inline.json")) << rt.last_load_error();
  Camera* cam = Camera::main();
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->viewport, (Rect{0, 0.5f, 1, 0.5f}));
  // The component keeps fractions and the draw list holds pixels: on a 1080x1920 screen, 0.5 *
  // 1920 gives both the top edge and the height as 960. The middle of that area is 960 + 480 =
  // 1440, the y used below.
  EXPECT_EQ(rt.draw_list().camera_viewport, (Rect{0, 960, 1080, 960}));
  // The lower half of the screen now maps to the whole camera view: its centre
  // is the world origin.
  EXPECT_NEAR(cam->screen_to_world({540, 1440}).y, 0, 1e-4f);
  // A copy keeps it; a bad shape is named.
  Object* copy = rt.instantiate(cam->object());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->get_component<Camera>()->viewport, cam->viewport);
  // Uses w where width is expected. The error path goes one level below the field, to the unknown
  // key inside the viewport.
  const json bad = json::parse(R"({"objects": [{"name": "C", "components": [
      {"type": "Camera", "fields": {"viewport": {"x": 0, "w": 1}}}]}]})");
  Status s = rt.load_screen_json(bad, "inline.json");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("/fields/viewport/w"), std::string::npos) << s.error();
}

}  // namespace
