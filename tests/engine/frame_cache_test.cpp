// The frame's cached state (world placement, rectangle sizes, activity, draw
// list slots) against every kind of change, and steady frames that allocate
// nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "test_components.h"

namespace {
// Switched on around the measured frames alone, so setup and the test framework are not counted.
// Both variables are atomic because operator new can be called from any thread.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

// Counts heap allocations while a test asks for it. The pair is malloc/free,
// which the compiler cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // The default array form of new calls this one, so array allocations are counted as well.
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  // malloc(0) may return null, which would be taken for a failure here; asking for at least one
  // byte avoids that.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so it has to go back through free.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

using namespace engine;

namespace {

// The world matrix from the local ones, walked up without any cache (for
// objects without interface rectangles, whose local matrix caches nothing).
Mat2D walked_world(const Object* o) {
  Mat2D m = o->local_matrix();
  // Each parent is multiplied on the left, so a point passes through the object's own matrix first
  // and the root's last.
  for (const Object* p = o->parent(); p; p = p->parent()) m = p->local_matrix() * m;
  return m;
}

// Compares the engine's answers with values worked out afresh from local data. Reading them also
// fills the caches, so the next change in a test has something stale to replace.
void expect_placed(const Object* o, const char* step) {
  const Mat2D want = walked_world(o);
  const Mat2D got = o->world_matrix();
  const float tol = 1e-3f;
  EXPECT_NEAR(got.a, want.a, tol) << step << " " << o->name();
  EXPECT_NEAR(got.b, want.b, tol) << step << " " << o->name();
  EXPECT_NEAR(got.c, want.c, tol) << step << " " << o->name();
  EXPECT_NEAR(got.d, want.d, tol) << step << " " << o->name();
  EXPECT_NEAR(got.tx, want.tx, tol) << step << " " << o->name();
  EXPECT_NEAR(got.ty, want.ty, tol) << step << " " << o->name();
  // Depth and rotation are plain sums up the chain, untouched by scale. With the leaf at depth -1
  // and the root moved to 2, the leaf must be at 1.
  float z = 0, rotation = 0;
  for (const Object* p = o; p; p = p->parent()) {
    z += p->local_position_z();
    rotation += p->local_rotation();
  }
  EXPECT_NEAR(o->position().z, z, tol) << step << " " << o->name();
  EXPECT_NEAR(o->rotation(), rotation, tol) << step << " " << o->name();
}

// Each test gets its own runtime, so objects do not carry over between tests.
struct Cache : ::testing::Test {
  Runtime rt{engine_test::fixture_config()};
};

TEST_F(Cache, WorldPlacementFollowsEveryChange) {
  Object* root = rt.create_object("Root");
  Object* mid = rt.create_object("Mid", root);
  Object* leaf = rt.create_object("Leaf", mid);
  Object* other = rt.create_object("Other");
  leaf->set_local_position({1, 0, -1});
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  // The steps run in order on one tree, each starting from what the last one left. They mix local
  // setters, world setters, new parents and a copy, since each of these has to invalidate the
  // placement of the objects below.
  const Step steps[] = {
      {"move root",
       [&] {
         root->set_local_position({3, 4, 2});
       }},
      {"turn mid", [&] { mid->set_local_rotation(30); }},
      {"scale root",
       [&] {
         root->set_local_scale({2, 0.5f, 1});
       }},
      {"mid to a world point",
       [&] {
         mid->set_position({-5, 1, 0});
       }},
      {"leaf about a point",
       [&] {
         leaf->rotate_around({0, 0, 0}, 45);
       }},
      {"leaf world turn", [&] { leaf->set_rotation(10); }},
      {"mid under other", [&] { mid->set_parent(other, false); }},
      {"move other",
       [&] {
         other->translate({0, 2, 0});
       }},
      {"mid back on top", [&] { mid->set_parent(nullptr, true); }},
      {"copy of mid", [&] { rt.instantiate(*mid, root); }},
  };
  for (const auto& s : steps) {
    s.change();
    rt.step();
    for (const Object* o : {root, mid, leaf, other}) expect_placed(o, s.name);
    // A copy made under root appears as its last child. While mid is still there it is that child
    // and is skipped; once mid has moved away root has no children, and the null test covers those
    // steps. After the copy, its own child is checked too.
    if (Object* copy = root->child(root->child_count() - 1); copy && copy != mid) {
      expect_placed(copy, s.name);
      expect_placed(copy->child(0), s.name);
    }
  }
  // Moving to a world point and back lands where it was.
  const Vec3 before = leaf->position();
  // The leaf still hangs under mid, so the world point has to be turned into a local one using
  // mid's current placement.
  leaf->set_position({7, 7, 0});
  EXPECT_NEAR(leaf->position().x, 7, 1e-4f);
  leaf->set_position(before);
  EXPECT_NEAR(leaf->position().x, before.x, 1e-4f);
  EXPECT_NEAR(leaf->position().y, before.y, 1e-4f);
}

// No frame is stepped in this test: sizes and positions must be right on the first read after a
// change. That includes writes made straight to the fields through rect(), which pass through no
// setter of the object.
TEST_F(Cache, RectangleSizesFollowTheirParents) {
  Object* parent = rt.create_object("Parent");
  parent->rect().enabled = true;
  parent->set_size({400, 200});
  parent->set_local_position({10, 20, 0});
  Object* child = rt.create_object("Child", parent);  // stretched over the parent
  RectTransform& cr = child->rect();
  cr.enabled = true;
  // The anchors span the whole parent and size_delta adds nothing, so the child's size is the
  // parent's: 400 by 200.
  cr.anchor_min = {0, 0};
  cr.anchor_max = {1, 1};
  cr.size_delta = {0, 0};
  Object* corner = rt.create_object("Corner", child);  // at the child's top-right corner
  RectTransform& kr = corner->rect();
  kr.enabled = true;
  // Both anchors on one point means no stretching, so size_delta alone gives the size, 10 by 10.
  kr.anchor_min = kr.anchor_max = {1, 1};
  kr.size_delta = {10, 10};
  auto corner_at = [&] { return corner->position().xy(); };
  EXPECT_EQ(child->rect_size(), (Vec2{400, 200}));
  // The parent's centre is at (10, 20) and half its size is (200, 100), which puts the top-right
  // corner at (210, 120).
  EXPECT_EQ(corner_at(), (Vec2{210, 120}));

  parent->set_size({600, 300});
  EXPECT_EQ(child->rect_size(), (Vec2{600, 300}));
  // The new half size is (300, 150), so the corner moves to (310, 170), two levels below the
  // object that was changed.
  EXPECT_EQ(corner_at(), (Vec2{310, 170}));

  parent->rect().pivot = {0, 0};  // the parent now grows up and right from its position
  // With the pivot at the lower left, the full size counts from (10, 20): 10 + 600 and 20 + 300.
  EXPECT_EQ(corner_at(), (Vec2{610, 320}));

  child->rect().anchor_max = {0.5f, 1};  // the child covers the left half
  EXPECT_EQ(child->rect_size(), (Vec2{300, 300}));
  // Half of 600 is 300, so the child's right edge is at 10 + 300 = 310, while the top stays at
  // 320.
  EXPECT_EQ(corner_at(), (Vec2{310, 320}));

  corner->set_anchored_position({-5, -5});
  EXPECT_EQ(corner_at(), (Vec2{305, 315}));
  // The local rectangle is measured from the corner's own pivot in its middle, so it starts at -5
  // on both axes. It matches the anchored position by coincidence of the numbers.
  EXPECT_EQ(corner->local_rect(), (Rect{-5, -5, 10, 10}));
}

TEST_F(Cache, ActivityFollowsTheTree) {
  engine_test::register_test_components();
  Object* top = rt.create_object("Top");
  Object* mid = rt.create_object("Mid", top);
  Object* leaf = rt.create_object("Leaf", mid);
  Object* shelf = rt.create_object("Shelf");
  auto* c = leaf->add_component<engine_test::Recorder>();
  // Asks both the object and its component, so neither may keep an outdated answer.
  auto active = [&] { return leaf->active_in_hierarchy() && c->is_active_and_enabled(); };
  EXPECT_TRUE(active());
  top->set_active(false);
  EXPECT_FALSE(active());
  top->set_active(true);
  EXPECT_TRUE(active());
  shelf->set_active(false);
  // The leaf's and mid's own flags do not change here; the move under an inactive parent alone
  // must turn them off, and moving back must turn them on.
  mid->set_parent(shelf);
  EXPECT_FALSE(active());
  EXPECT_FALSE(mid->active_in_hierarchy());
  mid->set_parent(top);
  EXPECT_TRUE(active());
  // Disabling a component leaves its object active; the two states are separate.
  c->set_enabled(false);
  EXPECT_FALSE(c->is_active_and_enabled());
  EXPECT_TRUE(leaf->active_in_hierarchy());
  c->set_enabled(true);
  // An object created under an inactive parent starts inactive and has to follow when that parent
  // is switched on.
  Object* late = rt.create_object("Late", shelf);
  EXPECT_FALSE(late->active_in_hierarchy());
  shelf->set_active(true);
  EXPECT_TRUE(late->active_in_hierarchy());
  leaf->destroy();
  rt.step();
  EXPECT_EQ(rt.find("Top/Mid/Leaf"), nullptr);
}

// Counts its calls; `late` only overrides late_update.
class Counter : public Component {
 public:
  int updates = 0;
  void update() override { ++updates; }
};
class LateCounter : public Component {
 public:
  int late_updates = 0;
  void late_update() override { ++late_updates; }
};

// The first counter sees 3 + 4 = 7 frames. The one added later sees just the last 4, so components
// that join between frames must be picked up.
TEST_F(Cache, OverriddenUpdatesRunEveryFrameBesidePlainComponents) {
  Object* o = rt.create_object("O");
  o->add_component<SpriteRenderer>();
  auto* counter = o->add_component<Counter>();
  auto* late = o->add_component<LateCounter>();
  rt.step_frames(3);
  Object* later = rt.create_object("Later");
  later->add_component<Image>();
  auto* counter2 = later->add_component<Counter>();
  rt.step_frames(4);
  EXPECT_EQ(counter->updates, 7);
  EXPECT_EQ(late->late_updates, 7);
  EXPECT_EQ(counter2->updates, 4);
  counter->set_enabled(false);
  rt.step();
  counter->set_enabled(true);
  rt.step();
  // Of the two frames since the count was 7, the counter was disabled for one, which gives 8.
  EXPECT_EQ(counter->updates, 8);
}

// Builds the smallest screen that has interface items: the panel's image becomes item 0 and the
// label below it item 1. The button shares the panel's object and adds no item of its own.
struct DrawCache : Cache {
  Object* canvas = nullptr;
  Object* panel = nullptr;
  Image* image = nullptr;
  Text* label = nullptr;
  Button* button = nullptr;
  void SetUp() override {
    Object* cam = rt.create_object("Main Camera");
    cam->add_component<Camera>();
    canvas = rt.create_object("Canvas");
    canvas->add_component<Canvas>();
    panel = rt.create_object("Panel", canvas);
    panel->rect().enabled = true;
    panel->set_size({200, 100});
    image = panel->add_component<Image>();
    button = panel->add_component<Button>();
    Object* text = rt.create_object("Label", panel);
    text->rect().enabled = true;
    label = text->add_component<Text>();
    label->text = "Level";
    // One frame has to run before the tests can read a filled draw list.
    rt.step();
  }
  // at() throws if the item is missing. The reference points into the live list, so the tests
  // fetch it again after each step.
  const UiItem& ui(size_t i) { return rt.draw_list().ui.at(i); }
  std::vector<int> world_orders() {
    std::vector<int> out;
    for (const auto& w : rt.draw_list().world) out.push_back(w.order);
    return out;
  }
};

TEST_F(DrawCache, InterfaceItemsFollowChangesInSteadyFrames) {
  ASSERT_EQ(rt.draw_list().ui.size(), 2u);
  EXPECT_EQ(ui(0).transform.tx, 540);
  panel->set_anchored_position({100, 50});  // y up in the canvas, down on screen
  rt.step();
  // The move by 100 to the right gives 540 + 100. The label sits at the panel's centre, and its
  // upward move of 50 is subtracted on screen: 960 - 50 = 910.
  EXPECT_EQ(ui(0).transform.tx, 640);
  EXPECT_EQ(ui(1).transform.ty, 910);
  label->text = "Need <color=#FF0000>5</color>";
  rt.step();
  // The colour tag splits the text into "Need " and "5". Runs of all items share one array, so an
  // item's runs are found from its first_run onward.
  ASSERT_EQ(ui(1).run_count, 2u);
  EXPECT_EQ(rt.draw_list().runs[ui(1).first_run + 1].text, "5");
  label->rich_text = false;
  label->color = Color::white();
  rt.step();
  // With rich text off the tags are ordinary characters, so a single run holds the whole string.
  // The cached runs must be rebuilt although the text itself did not change.
  ASSERT_EQ(ui(1).run_count, 1u);
  EXPECT_EQ(rt.draw_list().runs[ui(1).first_run].text, "Need <color=#FF0000>5</color>");
  EXPECT_EQ(rt.draw_list().runs[ui(1).first_run].color, Color::white());
  EXPECT_EQ(label->plain_text(), "Need <color=#FF0000>5</color>");
  button->interactable = false;
  rt.step();
  // The image was not touched; its item has to react to a flag on the button beside it.
  EXPECT_EQ(ui(0).color, button->disabled_color);
  rt.set_screen_size(540, 960);  // the canvas scales to the new screen
  rt.step();
  // At half the former screen size everything is halved: the middle is at 270 and the offset of
  // 100 becomes 50, giving 320.
  EXPECT_EQ(ui(0).transform.tx, 320);
}

TEST_F(DrawCache, WorldItemsFollowDrawOrderChanges) {
  std::vector<SpriteRenderer*> sprites;
  // The vector keeps creation order, so index 0 is the sprite numbered 3, index 1 is number 1 and
  // index 2 is number 2. Name and fill amount carry the same number, which shows later whose data
  // a slot holds.
  for (int order : {3, 1, 2}) {
    Object* o = rt.create_object("S" + std::to_string(order));
    auto* s = o->add_component<SpriteRenderer>();
    s->sorting_order = order;
    s->sprite.name = "sprite_number_" + std::to_string(order) + "_with_a_long_name";
    s->material.set_float("_fillamount", static_cast<float>(order));
    sprites.push_back(s);
  }
  rt.step();
  EXPECT_EQ(world_orders(), (std::vector<int>{1, 2, 3}));
  rt.step();  // the same keys again: items stay in their slots
  // Taken once and read after later steps as well, so the runtime has to keep filling the same
  // list object.
  const auto& dl = rt.draw_list();
  EXPECT_EQ(dl.world[0].sprite, "sprite_number_1_with_a_long_name");
  EXPECT_EQ(dl.properties[dl.world[2].first_property].value, 3);
  // The orders go from 3, 1, 2 to 0, 1, 5. Sprite 3 moves to the front slot, and its name and
  // property must move with it.
  sprites[0]->sorting_order = 0;  // raise and lower as a pour does
  sprites[2]->sorting_order = 5;
  rt.step();
  EXPECT_EQ(world_orders(), (std::vector<int>{0, 1, 5}));
  EXPECT_EQ(dl.world[0].sprite, "sprite_number_3_with_a_long_name");
  EXPECT_EQ(dl.properties[dl.world[0].first_property].value, 3);
  sprites[1]->object().set_local_position({4, 0, 0});
  rt.step();
  // The sprite with order 1 is in the middle slot, so its new position has to show there without
  // any change of order.
  EXPECT_EQ(dl.world[1].transform.tx, 4);
  sprites[1]->set_enabled(false);
  rt.step();
  // A disabled sprite's item must leave the list, and the others close the gap.
  EXPECT_EQ(world_orders(), (std::vector<int>{0, 5}));
  sprites[1]->set_enabled(true);
  sprites[1]->sorting_order = -100000;  // far outside the others
  rt.step();
  EXPECT_EQ(world_orders(), (std::vector<int>{-100000, 0, 5}));
  // The sprite returns at the front and still has the position set before it was disabled.
  EXPECT_EQ(dl.world[0].transform.tx, 4);
}

class Spinner : public Component {
 public:
  // Never finishes: each turn rotates the object, waits for the next frame and then for a time, so
  // both kinds of waiting are used again and again.
  Routine spin() {
    for (;;) {
      object().rotate_around({0, 0, 0}, 1);
      co_await next_frame();
      co_await wait_seconds(0.02);
    }
  }
  void awake() override {
    // The long name is what invoke_repeating uses to find the operation, so repeated calls by name
    // are part of the measurement.
    register_operation("RefreshTheCounterDisplay", [this] { ++refreshes; });
  }
  int refreshes = 0;
};

TEST_F(DrawCache, SteadyFramesAllocateNothing) {
  // A bit of everything a busy screen has, with names too long for the
  // strings' inline buffers.
  label->text = "Collect <color=#FFCC00>200</color> coins from the spinning wheel now";
  image->sprite.name = "button_green_off_with_a_long_name";
  Object* view = rt.create_object("View", canvas);
  view->rect().enabled = true;
  view->set_size({600, 600});
  view->add_component<Image>();
  view->add_component<RectMask2D>();
  auto* scroll = view->add_component<ScrollRect>();
  Object* content = rt.create_object("Content", view);
  content->rect().enabled = true;
  content->add_component<GridLayoutGroup>()->fit_content = true;
  scroll->content = content;
  // Each of the 20 entries adds an image and a rich text, 40 interface items in all, placed by the
  // grid inside the masked scroll view.
  for (int i = 0; i < 20; ++i) {
    Object* b = rt.create_object("Level" + std::to_string(i), content);
    b->add_component<Image>()->sprite.name = "level_button_current_with_a_long_name";
    b->add_component<Button>();
    Object* t = rt.create_object("Label", b);
    t->rect().enabled = true;
    t->add_component<Text>()->text = "<color=white>Level</color> " + std::to_string(i + 100000);
  }
  for (int i = 0; i < 10; ++i) {
    Object* o = rt.create_object("Bottle" + std::to_string(i));
    auto* s = o->add_component<SpriteRenderer>();
    s->sprite.name = "bottle_skin_seven_with_a_long_name";
    // Ten bottles share three orders, 0, 1 and 2, so the sorting also has to deal with equal keys.
    s->sorting_order = i % 3;
    s->material.shader = "liquid_shader_with_a_long_name";
    s->material.set_color("_C1_with_a_long_property_name", Color::white());
    tween::move_y(o, 2, 0.5f).ease(Ease::out_elastic, 0.15f, 0.65f).loops(-1, LoopType::yoyo);
    auto* spinner = o->add_component<Spinner>();
    // Keeps a suspended routine and a repeating call alive through the measured frames, beside the
    // tween.
    spinner->start_routine(spinner->spin());
    spinner->invoke_repeating("RefreshTheCounterDisplay", 0, 0.05);
  }
  // A second canvas below the first: the canvases are put in order every frame.
  Object* backdrop = rt.create_object("Backdrop");
  backdrop->add_component<Canvas>()->sorting_order = -1;
  Object* picture = rt.create_object("Picture", backdrop);
  picture->rect().enabled = true;
  picture->add_component<Image>()->sprite.name = "background_seven_with_a_long_name";
  auto* line = rt.create_object("Line")->add_component<LineRenderer>();
  line->positions = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  rt.step_frames(10);  // lists and buffers reach their size

  // Cleared before counting starts. Counting stops before the checks, because those may allocate
  // themselves.
  g_allocations = 0;
  g_counting = true;
  rt.step_frames(30);
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  // Ten bottles and one line make 11 world items.
  EXPECT_EQ(rt.draw_list().world.size(), 11u);
  // The picture, the panel's image, its label and the view's image make 4; the 20 buttons add an
  // image and a text each, for 44. Checking the totals shows that the frames without allocations
  // really drew the whole screen.
  ASSERT_EQ(rt.draw_list().ui.size(), 44u);
  // The backdrop canvas was created later but has order -1, so its picture comes before the items
  // of the first canvas.
  EXPECT_EQ(rt.draw_list().ui[0].sprite, "background_seven_with_a_long_name");
}

}  // namespace
