// Builds the level grid from the backend level and scrolls the current button into view.
#include "flow/levelSelection.h"

#include <cstdlib>
#include <string>

#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/runtime.h"
#include "engine/scroll_rect.h"
#include "engine/text.h"
#include "flow/BlockPopup.h"
#include "flow/OnButtonClick.h"
#include "shared/account.h"

namespace decant {

levelSelection* levelSelection::Instance = nullptr;

void levelSelection::fields(engine::Fields& f) {
  f("unlockalllevel", unlockalllevel);
  f("TotalLevelsbuttons", TotalLevelsbuttons);
  f("selectedsprite", selectedsprite);
  f("MyScrollRect", MyScrollRect);
  f("MyScrollContent", MyScrollContent);
  f("currentbutton", currentbutton);
  f("SpawnArea", SpawnArea);
  f("levelbuttonprefab", levelbuttonprefab);
  f("CompletedLevel", CompletedLevel);
  f("blockerPopup", blockerPopup);
}

void levelSelection::awake() {
  Instance = this;
  register_operation("SnapTo", [this] { SnapTo(); });
  register_operation("OpenBlockerPopup", [this](const std::string& coins) {
    OpenBlockerPopup(std::atoi(coins.c_str()));
  });
  build_grid();
  invoke("SnapTo", 0.01);
}

void levelSelection::on_destroy() {
  if (Instance == this) Instance = nullptr;
}

void levelSelection::build_grid() {
  levelvalue = Account::current ? Account::current->userLevel : 0;
  if (unlockalllevel) levelvalue = TotalLevelsbuttons;
  if (!SpawnArea) {
    engine::log::error("levelSelection: no SpawnArea to put the level buttons in");
    return;
  }
  for (int32_t n = 1; n <= TotalLevelsbuttons; ++n) {
    engine::Object* button = runtime().instantiate(levelbuttonprefab, SpawnArea);
    if (!button) return;  // the template is broken; instantiate logged why
    button->set_name("Level" + std::to_string(n));
    if (auto* click = button->get_component<OnButtonClick>()) click->buttonvalue = n;
    if (engine::Object* label = button->child(0))
      if (auto* text = label->get_component<engine::Text>()) text->text = std::to_string(n);
    if (n > levelvalue) continue;
    auto* image = button->get_component<engine::Image>();
    if (image) image->sprite = CompletedLevel;
    if (engine::Object* lock = button->child(1)) lock->set_active(false);
    if (n == levelvalue) {
      if (image) {
        image->sprite = selectedsprite;
        image->color = engine::Color{0, 1, 0, 1};
      }
      currentbutton = button;
    }
  }
}

void levelSelection::OpenBlockerPopup(int requiredStar) {
  if (!blockerPopup) {
    engine::log::error("levelSelection: no blocker pop-up to open");
    return;
  }
  blockerPopup->object().set_active(true);
  blockerPopup->SetBlockerParam(requiredStar);
}

void levelSelection::SnapTo() {
  if (!currentbutton || !MyScrollContent || !MyScrollRect) return;
  runtime().force_layout();
  const engine::Mat2D to_view = MyScrollRect->object().world_matrix().inverse();
  const engine::Vec3 content_world = MyScrollContent->position();
  const engine::Vec3 button_world = currentbutton->position();
  const engine::Vec2 content = to_view.apply({content_world.x, content_world.y});
  const engine::Vec2 button = to_view.apply({button_world.x, button_world.y});
  MyScrollContent->set_anchored_position({content.x - button.x, content.y - button.y});
  const engine::Vec2 aligned = MyScrollContent->anchored_position();
  MyScrollContent->set_anchored_position({0, aligned.y - kSnapOffset});
}

}  // namespace decant
