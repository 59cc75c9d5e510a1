// Arranges the active children of its object in a grid of equal cells.
// Layout runs at the end of each frame (and on Runtime::force_layout()), and
// does nothing while the settings, the object's size and its children (their
// list, activity, places and rectangles) stay as they were last arranged.
#pragma once

#include <cstdint>

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

enum class GridCorner { upper_left, upper_right, lower_left, lower_right };
enum class GridAxis { horizontal, vertical };
enum class GridConstraint { flexible, fixed_column_count, fixed_row_count };

class GridLayoutGroup : public Component {
 public:
  GridLayoutGroup() { builtin_kind_ = BuiltinKind::grid; }
  void on_enable() override;
  void on_disable() override;
  Vec2 cell_size{100, 100};
  Vec2 spacing{0, 0};
  float padding_left = 0, padding_right = 0, padding_top = 0, padding_bottom = 0;
  GridCorner start_corner = GridCorner::upper_left;
  GridAxis start_axis = GridAxis::horizontal;
  GridConstraint constraint = GridConstraint::flexible;
  int constraint_count = 2;
  // When set, the object's own height (or width, for vertical start axis)
  // grows to fit the cells, as a content size fitter would.
  bool fit_content = false;
  // When set, the columns stand in the middle of the width the padding leaves, so
  // a grid whose column count follows the width has its spare room on both sides.
  bool center_columns = false;

  void fields(Fields& f) override;
  // Positions the active children (each gets top-left anchors and the cell size).
  void arrange();

 private:
  struct Settings {
    Vec2 cell_size, spacing;
    float padding_left, padding_right, padding_top, padding_bottom;
    GridCorner start_corner;
    GridAxis start_axis;
    GridConstraint constraint;
    int constraint_count;
    bool fit_content;
    bool center_columns;
    friend bool operator==(const Settings&, const Settings&) = default;
  };
  Settings settings() const;
  void arrange_cells();
  bool arranged_ = false;
  Settings arranged_settings_{};
  Vec2 arranged_size_;
  std::uint32_t arranged_changes_ = 0;
};

}  // namespace engine
