// Builds the level grid from the backend level and scrolls the current button into view.
// The grid holds thousands of levels once the generated ones are reachable, so it builds
// only the rows in view and dresses those buttons again as others scroll in; the content
// keeps the height of the whole grid, so the scroll bar and the snap see every level.
#include "flow/levelSelection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/grid_layout_group.h"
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

// Set by the latest levelSelection to awake and null again once that one is destroyed, so callers
// must test it.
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

levelSelection::levelSelection() {
  register_operation("SnapTo", [this] { SnapTo(); });
  register_operation("OpenBlockerPopup", [this](const std::string& coins) {
    OpenBlockerPopup(std::atoi(coins.c_str()));
  });
}

void levelSelection::awake() {
  Instance = this;
  build_grid();
  invoke(&levelSelection::SnapTo, 0.01);
}

void levelSelection::on_destroy() {
  // The test keeps an older selection from clearing the pointer after a newer one has taken it
  // over.
  if (Instance == this) Instance = nullptr;
}

bool levelSelection::interstitial_asked_this_screen(const std::string& unit) {
  if (!Instance) return false;
  std::vector<std::string>& asked = Instance->interstitials_asked_;
  if (std::find(asked.begin(), asked.end(), unit) != asked.end()) return true;
  asked.push_back(unit);
  return false;
}

void levelSelection::read_geometry(const engine::GridLayoutGroup* grid) {
  if (!grid) return;  // a bare SpawnArea: one column of template-sized cells
  geometry_.cell = grid->cell_size;
  geometry_.spacing = grid->spacing;
  geometry_.padding_left = grid->padding_left;
  geometry_.padding_top = grid->padding_top;
  geometry_.padding_bottom = grid->padding_bottom;
  const float inner = SpawnArea->rect_size().x - grid->padding_left - grid->padding_right;
  if (grid->constraint == engine::GridConstraint::fixed_column_count) {
    geometry_.columns = std::max(1, grid->constraint_count);
  } else {
    geometry_.columns =
        std::max(1, static_cast<int>(std::floor((inner + grid->spacing.x + 0.001f) /
                                                (grid->cell_size.x + grid->spacing.x))));
  }
  // The grid's own centring, as its layout would place the columns.
  if (grid->center_columns) {
    const float used = static_cast<float>(geometry_.columns) * grid->cell_size.x +
                       static_cast<float>(geometry_.columns - 1) * grid->spacing.x;
    geometry_.padding_left += std::max(0.0f, (inner - used) / 2);
  }
}

void levelSelection::build_grid() {
  levelvalue = account_level();
  // A player past the authored count (the levels generated beyond the catalogue) sees
  // every level up to the one they reached.
  level_count_ = std::max(TotalLevelsbuttons, levelvalue);
  if (unlockalllevel) levelvalue = level_count_;
  if (!SpawnArea) {
    engine::log::error("levelSelection: no SpawnArea to put the level buttons in");
    return;
  }
  // The authored grid gives the cells' size and places; the buttons are placed here,
  // since the layout would pack the few built ones at the top.
  auto* grid = SpawnArea->get_component<engine::GridLayoutGroup>();
  read_geometry(grid);
  if (grid) grid->set_enabled(false);
  const int columns = geometry_.columns;
  const int rows = (level_count_ + columns - 1) / columns;
  const float height = geometry_.padding_top + geometry_.padding_bottom +
                       static_cast<float>(rows) * geometry_.cell.y +
                       static_cast<float>(std::max(0, rows - 1)) * geometry_.spacing.y;
  SpawnArea->set_size({SpawnArea->rect_size().x, height});

  const float view_height = MyScrollRect ? MyScrollRect->object().rect_size().y : height;
  const int window_rows =
      static_cast<int>(std::ceil(view_height / geometry_.pitch())) + 1 + 2 * kSpareRows;
  const int buttons = std::min(level_count_, std::min(rows, window_rows) * columns);
  pool_.reserve(static_cast<std::size_t>(buttons));
  for (int i = 0; i < buttons; ++i) {
    engine::Object* button = runtime().instantiate(levelbuttonprefab, SpawnArea);
    if (!button) break;  // the template is broken; instantiate logged why
    if (i == 0)
      if (const auto* image = button->get_component<engine::Image>()) {
        locked_sprite_ = image->sprite;
        locked_color_ = image->color;
      }
    pool_.push_back({button, 0});
  }
  // Start with the current level's rows built, so the snap finds its button.
  const int current_row =
      levelvalue >= 1 && levelvalue <= level_count_ ? (levelvalue - 1) / columns : 0;
  show_rows(std::max(0, current_row - kSpareRows));
}

void levelSelection::rows_in_view(int& first, int& last) const {
  const int columns = geometry_.columns;
  const int rows = (level_count_ + columns - 1) / columns;
  const int window_rows = pool_.empty() ? 0 : static_cast<int>(pool_.size()) / columns;
  const float scrolled =
      MyScrollContent ? std::max(0.0f, MyScrollContent->anchored_position().y) : 0.0f;
  first = static_cast<int>(std::floor((scrolled - geometry_.padding_top) / geometry_.pitch())) -
          kSpareRows;
  first = std::clamp(first, 0, std::max(0, rows - window_rows));
  last = std::min(rows, first + window_rows) - 1;
}

void levelSelection::late_update() {
  if (pool_.empty()) return;
  int first = 0, last = 0;
  rows_in_view(first, last);
  if (first != shown_first_row_) show_rows(first);
}

void levelSelection::show_rows(int first_row) {
  shown_first_row_ = first_row;
  const int pool = static_cast<int>(pool_.size());
  const int32_t from = first_row * geometry_.columns + 1;
  const int32_t to = std::min(level_count_, from + pool - 1);
  // Each level keeps one cell (its number modulo the pool), so a scroll by a row
  // dresses only the row that comes in.
  for (int i = 0; i < pool; ++i) {
    const int offset = ((i - (from - 1) % pool) % pool + pool) % pool;
    const int32_t level = from + offset;
    dress(pool_[static_cast<std::size_t>(i)], level <= to ? level : 0);
  }
}

void levelSelection::dress(Cell& cell, int32_t level) {
  if (cell.level == level) return;
  engine::Object* button = cell.button;
  if (cell.level == levelvalue && currentbutton == button) currentbutton = nullptr;
  cell.level = level;
  if (level == 0) {
    button->set_active(false);
    return;
  }
  button->set_active(true);
  button->set_name("Level" + std::to_string(level));
  if (auto* click = button->get_component<OnButtonClick>()) click->buttonvalue = level;
  if (engine::Object* label = button->child(0))
    if (auto* text = label->get_component<engine::Text>()) text->text = std::to_string(level);

  const int index = level - 1;
  const int column = index % geometry_.columns;
  const int row = index / geometry_.columns;
  engine::RectTransform& rect = button->rect();
  rect.enabled = true;
  rect.anchor_min = rect.anchor_max = {0, 1};
  rect.size_delta = geometry_.cell;
  const float x = geometry_.padding_left +
                  static_cast<float>(column) * (geometry_.cell.x + geometry_.spacing.x);
  const float y =
      geometry_.padding_top + static_cast<float>(row) * (geometry_.cell.y + geometry_.spacing.y);
  button->set_anchored_position(
      {x + rect.pivot.x * geometry_.cell.x, -(y + (1 - rect.pivot.y) * geometry_.cell.y)});

  auto* image = button->get_component<engine::Image>();
  engine::Object* lock = button->child(1);
  if (level > levelvalue) {
    if (image) {
      image->sprite = locked_sprite_;
      image->color = locked_color_;
    }
    if (lock) lock->set_active(true);
    return;
  }
  if (image) {
    image->sprite = CompletedLevel;
    image->color = locked_color_;
  }
  if (lock) lock->set_active(false);
  if (level == levelvalue) {
    if (image) {
      image->sprite = selectedsprite;
      image->color = engine::Color{0, 1, 0, 1};
    }
    currentbutton = button;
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
  late_update();  // the rows now in view, before this frame is drawn
}

}  // namespace decant
