// A prize wheel: authored weighted pieces, a weighted draw on the game's random
// source, and a spin that eases the chosen piece under the pointer at the top.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"

namespace decant {

struct WheelPiece {
  engine::Sprite icon;
  std::string label;
  int amount = 0;
  float chance = 0;  // a non-negative weight, written as a percentage
  int index = 0;     // the position in the piece list; assigned by the wheel

  void fields(engine::Fields& f);
};

// The weighted choice over `chances` in list order. `draw` is uniform in [0, 1) and
// picks by running sums; `fallback_draw` (also in [0, 1)) picks uniformly among the
// non-zero pieces when the first draw lands on a zero-weight piece. All zero: index 0.
int choose_piece(const std::vector<float>& chances, double draw, double fallback_draw);

class PickerWheel : public engine::Component {
 public:
  using StartListener = std::function<void()>;
  using EndListener = std::function<void(const WheelPiece&)>;

  std::vector<WheelPiece> pieces;
  // Read from the data folder when `pieces` is not authored ("rewards/wheel_pieces.json").
  std::string pieces_file;
  engine::Object* disc = nullptr;  // turns; piece i is drawn i steps clockwise from the top
  float spin_duration = 6;
  int spin_turns = 5;
  float face_radius = 150;  // where piece faces sit on the disc, from its centre
  bool build_faces = true;  // add an icon and a label per piece under `disc`

  void fields(engine::Fields& f) override;
  void awake() override;

  // Ignored while spinning. Raises the start listener, draws a piece and turns.
  void Spin();
  bool IsSpinning() const { return spinning_; }
  // Single slots: each set replaces the previous listener, and both are emptied
  // after every spin, so a caller sets them again for the next one.
  void OnSpinStart(StartListener listener) { on_start_ = std::move(listener); }
  void OnSpinEnd(EndListener listener) { on_end_ = std::move(listener); }

  // Degrees (counter-clockwise, as the runtime turns objects) at which piece i is
  // under the pointer.
  float rest_angle_of(int index) const;
  int last_index() const { return last_index_; }

 private:
  void assign_indices();
  void load_pieces_file();
  void add_faces();
  void finish_spin();

  StartListener on_start_;
  EndListener on_end_;
  bool spinning_ = false;
  int last_index_ = -1;
};

}  // namespace decant
