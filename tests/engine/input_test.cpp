// Camera conversions, the point query against tap areas, and interface
// hit-testing of buttons under groups.
#include <gtest/gtest.h>

#include "test_components.h"

using namespace engine;

namespace {

struct Taps : ::testing::Test {
  Runtime rt{engine_test::fixture_config()};
  void SetUp() override {
    Object* cam = rt.create_object("Main Camera");
    cam->set_local_position({0, 0, -10});
    cam->add_component<Camera>()->orthographic_size = 5;
  }
};

TEST_F(Taps, CameraConvertsBothWays) {
  Camera* cam = Camera::main();
  ASSERT_NE(cam, nullptr);
  // 1080x1920 screen, 10 world units high: 192 pixels per unit, y up in the world.
  const Vec3 w = cam->screen_to_world({540 + 192, 960 - 384});
  EXPECT_NEAR(w.x, 1, 1e-4f);
  EXPECT_NEAR(w.y, 2, 1e-4f);
  const Vec2 p = cam->world_to_screen({1, 2, 0});
  EXPECT_NEAR(p.x, 732, 1e-3f);
  EXPECT_NEAR(p.y, 576, 1e-3f);
}

TEST_F(Taps, PointQueryHonoursDisabledAreasAndDepth) {
  Object* back = rt.create_object("Back");
  auto* back_box = back->add_component<BoxCollider2D>();
  back_box->size = {4, 4};
  Object* front = rt.create_object("Front");
  front->set_local_position({0.5f, 0, -1});
  front->set_local_rotation(45);
  auto* front_circle = front->add_component<CircleCollider2D>();
  front_circle->radius = 0.5f;

  EXPECT_EQ(physics2d::overlap_point({0.5f, 0}), front_circle);
  front_circle->set_enabled(false);
  EXPECT_EQ(physics2d::overlap_point({0.5f, 0}), back_box);
  back->set_active(false);
  EXPECT_EQ(physics2d::overlap_point({0.5f, 0}), nullptr);
  back->set_active(true);
  EXPECT_EQ(physics2d::overlap_point({2.5f, 0}), nullptr);
  // A rotated, offset box is tested in its own space.
  back->set_local_rotation(45);
  EXPECT_EQ(physics2d::overlap_point({2.5f, 0}), back_box);  // the corner now reaches 2.83
}

struct Ui : Taps {
  Object* canvas = nullptr;
  Object* panel = nullptr;
  Object* button_object = nullptr;
  Button* button = nullptr;
  CanvasGroup* group = nullptr;
  int clicks = 0;
  void SetUp() override {
    Taps::SetUp();
    canvas = rt.create_object("Canvas");
    canvas->add_component<Canvas>();
    panel = rt.create_object("Panel", canvas);
    panel->rect().enabled = true;
    panel->set_size({600, 600});
    group = panel->add_component<CanvasGroup>();
    button_object = rt.create_object("Button", panel);
    button_object->rect().enabled = true;
    button_object->set_size({200, 100});
    button_object->set_anchored_position({100, 0});
    button_object->add_component<Image>();
    button = button_object->add_component<Button>();
    button->add_listener([this] { ++clicks; });
    rt.step();  // lays out and records the tap targets
  }
  // Centre of the screen is canvas (0, 0); the button spans x 0..200, y -50..50.
  void tap(float x, float y) {
    rt.input().feed_tap({x, y});
    rt.step();
  }
};

TEST_F(Ui, TapOnUsableButtonClicksAndMarksInterface) {
  tap(540 + 100, 960);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(rt.input().tap_over_interface());
  tap(540 - 100, 960);  // outside the button
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(rt.input().tap_over_interface());
  EXPECT_TRUE(rt.input().tap_down_this_frame());
}

TEST_F(Ui, UsableFlagAndGroupsDecide) {
  button->interactable = false;
  tap(640, 960);
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(rt.input().tap_over_interface());  // still hit, just not usable
  button->interactable = true;
  group->interactable = false;
  tap(640, 960);
  EXPECT_EQ(clicks, 0);
  group->interactable = true;
  group->alpha = 0;  // transparent but still there: taps land
  rt.step();
  tap(640, 960);
  EXPECT_EQ(clicks, 1);
  group->blocks_raycasts = false;  // taps pass through
  rt.step();
  tap(640, 960);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(rt.input().tap_over_interface());
}

TEST_F(Ui, TopmostElementTakesTheTap) {
  Object* cover = rt.create_object("Cover", canvas);
  cover->rect().enabled = true;
  cover->set_size({1080, 1920});
  cover->add_component<Image>();
  rt.step();
  tap(640, 960);
  EXPECT_EQ(clicks, 0);
  cover->set_active(false);
  rt.step();
  tap(640, 960);
  EXPECT_EQ(clicks, 1);
}

TEST_F(Ui, GridArrangesOnlyActiveChildren) {
  Object* grid = rt.create_object("Grid", canvas);
  grid->rect().enabled = true;
  grid->set_size({400, 400});
  auto* layout = grid->add_component<GridLayoutGroup>();
  layout->cell_size = {100, 50};
  layout->spacing = {10, 20};
  layout->constraint = GridConstraint::fixed_column_count;
  layout->constraint_count = 2;
  std::vector<Object*> cells;
  for (int i = 0; i < 4; ++i) cells.push_back(rt.create_object("Cell" + std::to_string(i), grid));
  cells[1]->set_active(false);
  rt.step();
  // Cells 0, 2, 3 fill (col, row) (0,0), (1,0), (0,1); pivots at cell centres.
  EXPECT_EQ(cells[0]->anchored_position(), (Vec2{50, -25}));
  EXPECT_EQ(cells[2]->anchored_position(), (Vec2{160, -25}));
  EXPECT_EQ(cells[3]->anchored_position(), (Vec2{50, -95}));
  EXPECT_EQ(cells[3]->rect_size(), (Vec2{100, 50}));
  // In the grid's own space (pivot at its centre, 400x400): top-left cell centre.
  EXPECT_EQ(cells[0]->local_position().xy(), (Vec2{-150, 175}));
}

TEST_F(Ui, GridArrangesAgainWhenItsChildrenOrSettingsChange) {
  Object* grid = rt.create_object("Grid", canvas);
  grid->rect().enabled = true;
  grid->set_size({400, 400});
  auto* layout = grid->add_component<GridLayoutGroup>();
  layout->cell_size = {100, 100};
  std::vector<Object*> cells;
  for (int i = 0; i < 3; ++i) cells.push_back(rt.create_object("Cell" + std::to_string(i), grid));
  cells[2]->set_active(false);
  rt.step();
  auto at = [](Object* o) { return o->anchored_position(); };
  ASSERT_EQ(at(cells[1]), (Vec2{150, -50}));
  struct Step {
    const char* name;
    std::function<void()> change;
    Object* cell;
    Vec2 expected;
  };
  const Step steps[] = {
      {"switched on", [&] { cells[2]->set_active(true); }, cells[2], {250, -50}},
      {"moved by hand",
       [&] {
         cells[1]->set_anchored_position({0, 0});
       },
       cells[1],
       {150, -50}},
      {"reordered", [&] { cells[2]->set_as_first_sibling(); }, cells[0], {150, -50}},
      {"cell size",
       [&] {
         layout->cell_size = {50, 50};
       },
       cells[0],
       {75, -25}},
      {"narrower grid",
       [&] {
         grid->set_size({100, 400});
       },
       cells[1],
       {25, -75}},
      {"pivot",
       [&] {
         cells[1]->rect().pivot = {0, 1};
       },
       cells[1],
       {0, -50}},
      {"new cell", [&] { cells.push_back(rt.create_object("Cell3", grid)); }, cells[0], {75, -25}},
      {"destroyed", [&] { cells[2]->destroy(); }, cells[0], {25, -25}},
  };
  for (const auto& st : steps) {
    st.change();
    rt.step();
    EXPECT_EQ(at(st.cell), st.expected) << st.name;
  }
  EXPECT_EQ(at(cells[3]), (Vec2{25, -75})) << "the new cell";
  EXPECT_EQ(cells[3]->rect_size(), (Vec2{50, 50}));
}

TEST_F(Ui, ButtonTintFollowsItsGroupsAndPress) {
  const auto tint = [&] { return rt.draw_list().ui.at(0).color; };
  EXPECT_EQ(tint(), button->normal_color);
  group->interactable = false;
  rt.step();
  EXPECT_EQ(tint(), button->disabled_color);
  EXPECT_EQ(tint(), button->current_tint());
  // A group of the button's own that ignores the ones above lets it work again.
  auto* own = button_object->add_component<CanvasGroup>();
  own->ignore_parent_groups = true;
  rt.step();
  EXPECT_EQ(tint(), button->normal_color);
  EXPECT_TRUE(button->usable());
  own->interactable = false;
  rt.step();
  EXPECT_EQ(tint(), button->disabled_color);
  own->set_enabled(false);
  group->interactable = true;
  rt.input().feed_tap_down({640, 960});
  rt.step();
  EXPECT_EQ(tint(), button->pressed_color);
  EXPECT_EQ(tint(), button->current_tint());
  button->set_enabled(false);
  rt.step();
  EXPECT_EQ(tint(), button->disabled_color);
}

// A 400x400 scroll view at the screen centre (pixels x 340..740, y 760..1160)
// whose content is 1200 high, with a button near the top of the content.
struct Scrolling : Ui {
  Object* view = nullptr;
  Object* content = nullptr;
  ScrollRect* scroll = nullptr;
  Button* level = nullptr;
  int level_clicks = 0;
  void SetUp() override {
    Ui::SetUp();
    panel->set_active(false);
    view = rt.create_object("View", canvas);
    view->rect().enabled = true;
    view->set_size({400, 400});
    view->add_component<Image>();
    scroll = view->add_component<ScrollRect>();
    content = rt.create_object("Content", view);
    RectTransform& r = content->rect();
    r.enabled = true;
    r.anchor_min = {0, 1};
    r.anchor_max = {1, 1};
    r.pivot = {0.5f, 1};
    r.size_delta = {0, 1200};
    scroll->content = content;
    Object* b = rt.create_object("Level", content);
    RectTransform& br = b->rect();
    br.enabled = true;
    br.anchor_min = br.anchor_max = {0.5f, 1};
    br.pivot = {0.5f, 1};
    br.size_delta = {200, 100};
    b->set_anchored_position({0, -50});  // pixels y 810..910
    b->add_component<Image>();
    level = b->add_component<Button>();
    level->add_listener([this] { ++level_clicks; });
    rt.step();
  }
  // One event a frame, as a front end feeds a finger.
  void down(float x, float y) {
    rt.input().feed_tap_down({x, y});
    rt.step();
  }
  void move(float x, float y) {
    rt.input().feed_pointer_move({x, y});
    rt.step();
  }
  void up(float x, float y) {
    rt.input().feed_tap_up({x, y});
    rt.step();
  }
};

TEST_F(Scrolling, DragMovesTheContentAndIsNoTap) {
  down(540, 860);
  EXPECT_TRUE(level->pressed());
  move(540, 855);  // within the threshold: still a press
  EXPECT_EQ(content->anchored_position(), (Vec2{0, 0}));
  EXPECT_TRUE(level->pressed());
  move(540, 760);
  EXPECT_FALSE(level->pressed());
  EXPECT_EQ(content->anchored_position(), (Vec2{0, 100}));  // follows the finger up
  up(540, 770);  // released over the button, which moved along
  EXPECT_EQ(content->anchored_position(), (Vec2{0, 90}));
  EXPECT_EQ(level_clicks, 0);
  // The button now spans pixels y 720..820; only the part inside the view takes taps.
  rt.input().feed_tap({540, 780});
  rt.step();
  EXPECT_EQ(level_clicks, 1);
  rt.input().feed_tap({540, 740});
  rt.step();
  EXPECT_EQ(level_clicks, 1);
}

TEST_F(Scrolling, JitterBelowTheThresholdStillClicks) {
  down(540, 860);
  move(545, 864);
  up(545, 864);
  EXPECT_EQ(level_clicks, 1);
  EXPECT_EQ(content->anchored_position(), (Vec2{0, 0}));
}

TEST_F(Scrolling, DragStaysInRangeAndOnlyOnEnabledAxes) {
  down(540, 1100);  // on the view, below the button
  move(600, 1150);  // down and right: already at the top, and not horizontal
  EXPECT_EQ(content->anchored_position(), (Vec2{0, 0}));
  move(540, -2000);
  EXPECT_EQ(content->anchored_position(), (Vec2{0, 800}));  // content 1200, view 400
  up(540, -2000);
  EXPECT_EQ(scroll->vertical_normalized_position(), 0);
  // Moves without a press do nothing.
  move(540, 1100);
  EXPECT_EQ(content->anchored_position(), (Vec2{0, 800}));
}

TEST_F(Scrolling, ContentDestroyedMidDragIsLeftAlone) {
  down(540, 1100);
  view->destroy();
  move(540, 900);  // the scroll view is gone at the end of the previous frame
  up(540, 900);
  EXPECT_EQ(rt.find("Canvas/View"), nullptr);
}

TEST_F(Ui, RectMaskClipsDrawingAndTaps) {
  panel->set_active(false);
  Object* window = rt.create_object("Window", canvas);
  window->rect().enabled = true;
  window->set_size({200, 200});  // pixels 440..640 x 860..1060
  auto* mask = window->add_component<RectMask2D>();
  Object* strip = rt.create_object("Strip", window);
  strip->rect().enabled = true;
  strip->set_size({600, 100});
  strip->add_component<Image>();
  rt.step();
  const auto& items = rt.draw_list().ui;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].clipped);
  EXPECT_EQ(items[0].clip, (Rect{440, 860, 200, 200}));
  tap(700, 960);  // on the strip, outside the window
  EXPECT_FALSE(rt.input().tap_over_interface());
  tap(600, 960);
  EXPECT_TRUE(rt.input().tap_over_interface());
  mask->set_enabled(false);
  rt.step();
  EXPECT_FALSE(rt.draw_list().ui[0].clipped);
  tap(700, 960);
  EXPECT_TRUE(rt.input().tap_over_interface());
}

TEST(Markup, ColourTagsBecomeRuns) {
  const Color base = Color::black();
  auto runs = parse_color_markup("Need <color=#FF0000>50</color> coins <color=red>now", base);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0], (TextRun{"Need ", base}));
  EXPECT_EQ(runs[1], (TextRun{"50", Color{1, 0, 0, 1}}));
  EXPECT_EQ(runs[2], (TextRun{" coins ", base}));
  EXPECT_EQ(runs[3], (TextRun{"now", Color{1, 0, 0, 1}}));
  auto odd = parse_color_markup("a <b>x</b> <color=nope>y", base);
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].text, "a <b>x</b> <color=nope>y");
}

}  // namespace
