// One bottle of the board, as the player sees it: its liquid drawn from the board
// session, the lift, and the pour animation MoveBottle -> RotateBottle ->
// RotateBottleback -> MoveBottleBack. The board facts (layers, counts, filled flag, the
// pour it plays) are the session's; this component reads them and keeps none.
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
struct LandResult;
struct SessionBottle;
}  // namespace puzzle

namespace decant {

class LevelContainer;

class Bottlecontroller : public engine::Component {
 public:
  Bottlecontroller();
  static constexpr int kSlots = 4;
  // Draw orders of a bottle at rest, and how far a pouring bottle is raised.
  static constexpr int kRestImageOrder = 2;
  static constexpr int kRestMaskOrder = 1;
  static constexpr int kPourRaise = 2;

  bool Selected = false;
  engine::SpriteRenderer* bottlemaskobject = nullptr;
  engine::Object* filledCapAnim = nullptr;
  engine::Curve ScaleandrotateMultiplayer;
  engine::Curve fillamountcurve;
  engine::Curve rotationspeedmultiplayer;
  float timetorotate = 1.0f;
  float movingspeed = 3.0f;
  std::vector<float> fillamounts;
  std::vector<float> rotationvalues;
  // The partner of this bottle's current (or last) pour: StartColorTransfer pours into it.
  Bottlecontroller* otherbottlecontrollerref = nullptr;
  engine::Object* leftrotationpoint = nullptr;
  engine::Object* rightrotationpoint = nullptr;
  engine::Object* choosenrotationpoint = nullptr;
  float directionalmultiplayer = 1.0f;
  engine::LineRenderer* waterdropline = nullptr;
  engine::Vec3 Orginalposition;
  engine::Vec3 startposition;
  engine::Vec3 endposition;
  // The tilt of the current pour: rotationvalues[rotationindex].
  int rotationindex = 0;
  // The bottle image (the glass); the bottle object's own sprite when not authored.
  engine::SpriteRenderer* glass = nullptr;
  // Where the liquid mask's covered span starts and ends, upright, in the mask object's
  // own units from its pivot (the art's "liquid" bottom and top over pixels per unit).
  // The liquid's height scale runs over this span, so the surface can be found from it.
  float liquid_bottom = 0;
  float liquid_top = 0;
  // This bottle's place in the board session; -1 for a bottle built outside a board.
  int session_index = -1;

  // --- The board facts, read from the session ---------------------------------
  // A bottle outside a board reads as an empty one.
  bool filled() const;
  // The committed layers; layers of pours still on their way in are not counted.
  int numberofcolorsinbottle() const;
  // The four slots bottom first: the stack with the layers on their way in, then no colour.
  std::vector<engine::Color> bottlecolors() const;
  // The top of the stack the bottle will hold (no colour when it holds none).
  engine::Color TopColor() const;
  // The run of equal layers down from that top; 0 for an empty bottle.
  int numberofTopColorlayers() const;
  // Layers the pour this bottle plays moves; 0 while it pours nothing.
  int numberofcolorstotransfer() const;
  bool is_pouring() const;
  int incoming_layers() const;
  // Layers the stack holds once every pour into it has landed.
  int stack_count() const;
  // The board this bottle belongs to (it set the bottle's place); nullptr outside one.
  LevelContainer* board() const { return board_; }
  void set_board(LevelContainer* board, int index);

  void fields(engine::Fields& f) override;
  void start() override;

  void SetOrginalPosition();
  // Sets rotationindex from the stack as it stands (the top values are the session's).
  void UpadteTopColorValues();
  bool fillbottlecheck(const engine::Color& colour) const;
  void calculaterotationindex(int free_slots);
  // Pours into otherbottlecontrollerref, when the session allows it.
  void StartColorTransfer();
  // Sends the session's stack to the shader, the slots above it in its top colour (a
  // target shows what is on its way in); an empty bottle keeps what it showed.
  void Updatecolors();
  void fillup(float amount);
  void setotherbottleexactcolorvalue();
  // A landing filled `other` (this bottle's target): its cap, the confetti, the board's
  // count, and the level's completion when the landing completed it.
  void CheckOtherBottleComplete(Bottlecontroller& other, const puzzle::LandResult& landed);
  void enableotherbottlefillparticle();
  void choserotationpointanddirection();
  void BottleSelectedposition();

  engine::Routine MoveBottle();
  engine::Routine RotateBottle();
  engine::Routine RotateBottleback();
  engine::Routine MoveBottleBack();
  engine::Routine MakeBottleSelected();

  // Starts the lift or drop routine, replacing one that still runs.
  void start_lift_or_drop();

  // The shader's current "_fillamount" (the mask's material).
  float fill_amount() const;
  // The colour the liquid draws in a slot (0 to 3) now.
  engine::Color drawn_color(int slot) const;
  // The world point of the liquid surface above the span's centre, as the liquid is drawn
  // now; the bottom of the span for an empty bottle. Without an authored span, the
  // bottle's own position.
  engine::Vec3 liquid_surface() const;
  engine::SpriteRenderer* bottle_image() const;
  engine::Collider2D* tap_area() const;

  // --- What the board animator asks of the bottle ------------------------------
  // The liquid as the level built it: its layers, no colour above, the fill of its count.
  void show_as_built();
  // Shows what the session holds (after undo or a restored board): the layers, the fill
  // level of the count and the cap of a filled bottle.
  void show_session_state();
  // The first steps of the pour the session just began from this bottle into `target`:
  // off the tap test, no longer lifted, the lip, the tilt, drawn on top, then the move.
  void play_pour(Bottlecontroller& target, int layers);
  // Home from a pour: tappable again and drawn at rest.
  void end_pour();
  void set_tap_area_enabled(bool enabled);

 private:
  void set_fill_amount(float value);
  void set_size(float value);
  void raise_draw_order(int delta);
  float tilt_angle() const;
  // The bottle this one pours into now (the session's pour), or nullptr.
  Bottlecontroller* pour_target() const;
  const puzzle::SessionBottle& state() const;
  // Puts the stream from this bottle's mouth down to the target's liquid surface.
  void aim_stream(const Bottlecontroller& target);
  engine::Vec3 pivot_point() const;
  void set_drawn_color(int slot, const engine::Color& colour);

  LevelContainer* board_ = nullptr;
  float pour_angle_ = 0;
  engine::RoutineId lift_routine_ = 0;
  // The liquid shows a board (as built, or the session's): the first frame leaves it.
  bool shown_ = false;
};

}  // namespace decant
