// The level-selection grid: one button per level the player can reach, open up to the
// player's backend level, the current one marked, and the view scrolled so that it is
// in sight. Only the rows in view (and one above and below) hold buttons; as the grid
// scrolls, the buttons that leave it are dressed again as the levels that come in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/fields.h"
#include "engine/math.h"

namespace engine {
class GridLayoutGroup;
class ScrollRect;
}  // namespace engine

namespace decant {

class BlockPopup;

class levelSelection : public engine::Component {
 public:
  levelSelection();
  // Set when the screen loads; the last one created wins.
  static levelSelection* Instance;

  bool unlockalllevel = false;
  int32_t TotalLevelsbuttons = 1000;
  engine::Sprite selectedsprite{"level_current"};
  engine::ScrollRect* MyScrollRect = nullptr;
  engine::Object* MyScrollContent = nullptr;
  engine::Object* currentbutton = nullptr;
  engine::Object* SpawnArea = nullptr;
  engine::TemplateRef levelbuttonprefab{"level_button"};
  engine::Sprite CompletedLevel{"level_open"};
  BlockPopup* blockerPopup = nullptr;

  // The vertical room left above the current button after the snap.
  static constexpr float kSnapOffset = 200;
  // Rows built beyond those in view, above and below, so a fast drag shows no gap.
  static constexpr int kSpareRows = 1;

  void fields(engine::Fields& f) override;
  void awake() override;
  void late_update() override;
  void on_destroy() override;

  void OpenBlockerPopup(int requiredStar);
  void SnapTo();
  int32_t open_levels() const { return levelvalue; }
  // Buttons the grid holds: the authored count, or the backend level when it is higher.
  int32_t level_count() const { return level_count_; }
  // The buttons built (fewer than the levels: they are reused as the grid scrolls).
  int built_buttons() const { return static_cast<int>(pool_.size()); }

  // The level buttons share one interstitial load per screen: the first button to ask
  // for a unit on this screen loads it, later ones find it asked for. False when no
  // level selection is loaded, and the button loads for itself.
  static bool interstitial_asked_this_screen(const std::string& unit);

 private:
  struct Cell {
    engine::Object* button = nullptr;
    int32_t level = 0;  // the level it shows now; 0 while it shows none
  };
  // The grid's authored geometry, read from the SpawnArea's layout.
  struct Geometry {
    engine::Vec2 cell{200, 200};
    engine::Vec2 spacing{0, 0};
    float padding_left = 0, padding_top = 0, padding_bottom = 0;
    int columns = 1;
    float pitch() const { return cell.y + spacing.y; }
  };

  void build_grid();
  void read_geometry(const engine::GridLayoutGroup* grid);
  // First and last rows (counted from 0) that should hold buttons at the current scroll.
  void rows_in_view(int& first, int& last) const;
  void show_rows(int first_row);
  void dress(Cell& cell, int32_t level);

  int32_t levelvalue = 0;
  int32_t level_count_ = 0;
  Geometry geometry_;
  std::vector<Cell> pool_;
  int shown_first_row_ = -1;
  engine::Sprite locked_sprite_;
  engine::Color locked_color_{1, 1, 1, 1};
  std::vector<std::string> interstitials_asked_;
};

}  // namespace decant
