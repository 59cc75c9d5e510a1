// Grids arrange their children in cells.
#include "engine/grid_layout_group.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/log.h"
#include "runtime_impl.h"

namespace engine {

// A setting added here must go into settings() as well, or arrange() won't notice when it changes.
void GridLayoutGroup::fields(Fields& f) {
  f("cell_size", cell_size);
  f("spacing", spacing);
  f("padding_left", padding_left);
  f("padding_right", padding_right);
  f("padding_top", padding_top);
  f("padding_bottom", padding_bottom);
  f("start_corner", start_corner);
  f("start_axis", start_axis);
  f("constraint", constraint);
  f("constraint_count", constraint_count);
  f("fit_content", fit_content);
  f("center_columns", center_columns);
}

GridLayoutGroup::Settings GridLayoutGroup::settings() const {
  // Filled by position, so the order has to match the members of Settings.
  return {cell_size,    spacing,    padding_left, padding_right,    padding_top, padding_bottom,
          start_corner, start_axis, constraint,   constraint_count, fit_content, center_columns};
}

void GridLayoutGroup::arrange() {
  // Runs every frame. Nothing to do while nothing it depends on changed; and
  // cells are written only where they differ from their place, so the cached
  // placements below stay valid.
  Object& o = object();
  const Settings now = settings();
  // arranged_ is false until the first run, which forces one arrangement before the comparisons
  // count.
  if (arranged_ && now == arranged_settings_ && o.child_changes_ == arranged_changes_ &&
      o.rect_size() == arranged_size_)
    return;
  arrange_cells();
  arranged_ = true;
  arranged_settings_ = now;
  // Change count and size are read after arrange_cells, which may resize this object and write to
  // its children. Values from before would differ next frame and cause needless work.
  arranged_changes_ = o.child_changes_;
  arranged_size_ = o.rect_size();
}

void GridLayoutGroup::arrange_cells() {
  Object& o = object();
  // Counts by the same test as the placing loop below, so the index there stays under n.
  int n = 0;
  for (auto& c : o.children())
    if (c->active_self() && !c->destroyed()) ++n;
  if (n == 0) return;
  const Vec2 size = o.rect_size();
  const float inner_w = size.x - padding_left - padding_right;
  const float inner_h = size.y - padding_top - padding_bottom;
  int columns = 1, rows = 1;
  // A row of k cells has k - 1 gaps, so one gap is added to the space before dividing: 320 wide
  // with cells of 100 and gaps of 10 gives 330 / 110 = 3. The small addition keeps rounding errors
  // from losing a cell that fits exactly.
  auto fit = [](float inner, float cell, float gap) {
    return std::max(1, static_cast<int>(std::floor((inner + gap + 0.001f) / (cell + gap))));
  };
  if (constraint == GridConstraint::fixed_column_count) {
    columns = std::max(1, constraint_count);
    // Rounds up: 7 children in 3 columns need (7 + 2) / 3 = 3 rows.
    rows = (n + columns - 1) / columns;
  } else if (constraint == GridConstraint::fixed_row_count) {
    rows = std::max(1, constraint_count);
    columns = (n + rows - 1) / rows;
  } else if (start_axis == GridAxis::horizontal) {
    // Capped at n so that empty columns don't shift a centered or right-to-left grid.
    columns = std::min(n, fit(inner_w, cell_size.x, spacing.x));
    rows = (n + columns - 1) / columns;
  } else {
    rows = std::min(n, fit(inner_h, cell_size.y, spacing.y));
    columns = (n + rows - 1) / rows;
  }
  // The side along start_axis is kept and only the other one is fitted. Three rows of 50 with gaps
  // of 10 and paddings of 5 need 10 + 150 + 20 = 180.
  if (fit_content) {
    const float need_h = padding_top + padding_bottom + rows * cell_size.y + (rows - 1) * spacing.y;
    const float need_w =
        padding_left + padding_right + columns * cell_size.x + (columns - 1) * spacing.x;
    if (start_axis == GridAxis::horizontal)
      o.set_size({size.x, need_h});
    else
      o.set_size({need_w, size.y});
  }
  const float used_w = columns * cell_size.x + (columns - 1) * spacing.x;
  // Half the spare width goes to the left. A grid wider than its space has none and starts at the
  // padding.
  const float left =
      padding_left + (center_columns ? std::max(0.0f, (inner_w - used_w) / 2) : 0.0f);
  const bool from_right =
      start_corner == GridCorner::upper_right || start_corner == GridCorner::lower_right;
  const bool from_bottom =
      start_corner == GridCorner::lower_left || start_corner == GridCorner::lower_right;
  int i = 0;
  for (auto& child : o.children()) {
    if (!child->active_self() || child->destroyed()) continue;
    int col, row;
    if (start_axis == GridAxis::horizontal) {
      col = i % columns;
      row = i / columns;
    } else {
      row = i % rows;
      col = i / rows;
    }
    ++i;
    // Mirrors the column for right-hand corners: with 3 columns, child 3 has column 0 and row 1,
    // and column 0 becomes 2.
    if (from_right) col = columns - 1 - col;
    if (from_bottom) row = rows - 1 - row;
    Object* item = child.get();
    // Reads through the const overload; the writable rect() is taken only if something differs.
    const RectTransform& now = std::as_const(*item).rect();
    if (!now.enabled || now.anchor_min != Vec2{0, 1} || now.anchor_max != Vec2{0, 1} ||
        now.size_delta != cell_size) {
      RectTransform& r = item->rect();
      r.enabled = true;
      r.anchor_min = r.anchor_max = {0, 1};
      r.size_delta = cell_size;
    }
    const float x = left + col * (cell_size.x + spacing.x);
    // Measured downward from the top edge. Anchors at the upper left with y pointing up are why it
    // is negated below.
    const float y = padding_top + row * (cell_size.y + spacing.y);
    // The position is that of the pivot, not of the corner: the first cell of 100 by 40 without
    // padding and with a centered pivot goes to (50, -20).
    item->set_anchored_position(
        {x + now.pivot.x * cell_size.x, -(y + (1 - now.pivot.y) * cell_size.y)});
  }
}

}  // namespace engine
