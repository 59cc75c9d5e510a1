// One bottle of the board: its stack of up to four colour layers, the cached top
// values, the three steps of a pour (begin, commit, settle) and the pour animation.
#pragma once

#include <functional>
#include <vector>

#include "engine/component.h"
#include "engine/curve.h"
#include "engine/math.h"

namespace engine {
class BoxCollider2D;
class Collider2D;
class LineRenderer;
class Object;
class SpriteRenderer;
}  // namespace engine

namespace puzzle {
class BoardSession;
}

namespace decant {

class Bottlecontroller : public engine::Component {
 public:
  static constexpr int kSlots = 4;
  // Draw orders of a bottle at rest, and how far a pouring bottle is raised.
  static constexpr int kRestImageOrder = 2;
  static constexpr int kRestMaskOrder = 1;
  static constexpr int kPourRaise = 2;

  bool filled = false;
  bool Selected = false;
  std::vector<engine::Color> bottlecolors = std::vector<engine::Color>(kSlots);
  engine::SpriteRenderer* bottlemaskobject = nullptr;
  engine::Object* filledCapAnim = nullptr;
  engine::Curve ScaleandrotateMultiplayer;
  engine::Curve fillamountcurve;
  engine::Curve rotationspeedmultiplayer;
  float timetorotate = 1.0f;
  float movingspeed = 3.0f;
  std::vector<float> fillamounts;
  std::vector<float> rotationvalues;
  int numberofcolorsinbottle = 4;
  engine::Color TopColor;
  int numberofTopColorlayers = 1;
  Bottlecontroller* otherbottlecontrollerref = nullptr;
  int numberofcolorstotransfer = 0;
  engine::Object* leftrotationpoint = nullptr;
  engine::Object* rightrotationpoint = nullptr;
  engine::Object* choosenrotationpoint = nullptr;
  float directionalmultiplayer = 1.0f;
  engine::LineRenderer* waterdropline = nullptr;
  engine::Vec3 Orginalposition;
  engine::Vec3 startposition;
  engine::Vec3 endposition;
  int rotationindex = 0;
  // The bottle image (the glass); the bottle object's own sprite when not authored.
  engine::SpriteRenderer* glass = nullptr;
  // Where the liquid mask's covered span starts and ends, upright, in the mask object's
  // own units from its pivot (the art's "liquid" bottom and top over pixels per unit).
  // The liquid's height scale runs over this span, so the surface can be found from it.
  float liquid_bottom = 0;
  float liquid_top = 0;
  // This bottle's place in the board session (puzzle/board_session.h), which holds the
  // truth of its layers; -1 for a bottle built outside a board.
  int session_index = -1;

  void fields(engine::Fields& f) override;
  void awake() override;
  void start() override;

  void SetOrginalPosition();
  void UpadteTopColorValues();
  bool fillbottlecheck(const engine::Color& colour) const;
  void calculaterotationindex(int free_slots);
  void StartColorTransfer();
  void Updatecolors();
  void fillup(float amount);
  void setotherbottleexactcolorvalue();
  void CheckOtherBottleComplete(Bottlecontroller& other);
  void enableotherbottlefillparticle();
  void choserotationpointanddirection();
  void BottleSelectedposition();

  engine::Routine MoveBottle();
  engine::Routine RotateBottle();
  engine::Routine RotateBottleback();
  engine::Routine MoveBottleBack();
  engine::Routine MakeBottleSelected();

  // --- Overlapping pours ---------------------------------------------------
  // A bottle is the source of one pour at a time, from begin until it is home
  // again, and receives nothing meanwhile. A target reserves its room at begin and
  // may take further pours of the same colour into the room left; it may also pour
  // out of the stack it will hold, its commit waiting until what it receives landed.
  bool is_pouring() const { return pouring_; }
  int incoming_layers() const { return incoming_layers_; }
  // Layers the stack holds once every pour into it has committed; the slots below
  // this count already show those layers.
  int stack_count() const { return numberofcolorsinbottle + incoming_layers_; }
  // May pour now: not filled, not pouring, its stack (with what is on its way) holds a
  // layer, and arriving liquid does not complete it.
  bool can_pour_out() const;
  // Told of every commit (source, target, layers moved), for diagnostics and tests.
  static std::function<void(const Bottlecontroller&, const Bottlecontroller&, int)>
      pour_commit_observer;
  // This bottle may begin a pour into `target` now (the colour rule aside).
  bool can_pour_now_into(const Bottlecontroller& target) const;
  // Starts the lift or drop routine, replacing one that still runs.
  void start_lift_or_drop();

  // The shader's current "_fillamount" (the mask's material).
  float fill_amount() const;
  // The world point of the liquid surface above the span's centre, as the liquid is drawn
  // now; the bottom of the span for an empty bottle. Without an authored span, the
  // bottle's own position.
  engine::Vec3 liquid_surface() const;
  engine::SpriteRenderer* bottle_image() const;
  engine::Collider2D* tap_area() const;
  // Shows what the session holds for this bottle (after undo or a restored board): the
  // layers, their count, the fill level and the cached top values.
  void show_session_state();

 private:
  void setemptyabovecolors(int target_count, const engine::Color& colour);
  void set_fill_amount(float value);
  void set_size(float value);
  void raise_draw_order(int delta);
  void set_tap_area_enabled(bool enabled);
  void commit_pour();
  void arrive_home();
  float tilt_angle() const;
  // Puts the stream from this bottle's mouth down to the target's liquid surface.
  void aim_stream(const Bottlecontroller& target);
  engine::Vec3 pivot_point() const;

  // The board session of the screen's board; nullptr outside one.
  puzzle::BoardSession* session() const;
  // Copies the session's counts of this bottle into the fields the animation reads.
  void mirror_counts();

  bool pouring_ = false;
  int pour_id_ = 0;  // the session's id of the running pour
  Bottlecontroller* pour_target_ = nullptr;  // the partner of the running pour
  float pour_angle_ = 0;
  int incoming_layers_ = 0;
  engine::RoutineId lift_routine_ = 0;
};

}  // namespace decant
