// The bottle: its liquid drawn from the board session, the lift, and the pour
// animation chain MoveBottle -> RotateBottle -> RotateBottleback -> MoveBottleBack, whose
// fixed points (begin, end of the tilt, home) the board animator turns into session steps.
#include "puzzle/Bottlecontroller.h"

#include <algorithm>
#include <string>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/physics2d.h"
#include "engine/sprite_renderer.h"
#include "puzzle/LevelContainer.h"
#include "puzzle/board_animator.h"
#include "puzzle/board_session.h"
#include "puzzle/pour_rules.h"
#include "shared/SoundManager.h"
#include "shared/board_events.h"

namespace decant {
namespace {

// Indexed by slot, with slot 0 the bottom layer, in the same order as the session's layers. The
// top layer of a stack of n therefore sits in slot n - 1.
constexpr const char* kShaderColours[Bottlecontroller::kSlots] = {"_C1", "_C2", "_C3", "_C4"};
constexpr float kStreamStartWidth = 0.15f;
constexpr float kStreamEndWidth = 0.35f;
constexpr float kLiftHeight = 0.5f;
// MakeBottleSelected adds delta time times this to a progress that runs from 0 to 1, so a lift or
// drop takes about a thirtieth of a second.
constexpr float kLiftSpeed = 30.0f;
// A speed curve authored at zero would hold a tilt for ever and keep both bottles busy.
constexpr float kMinimumTiltSpeed = 0.01f;

// The curves and tables come from skin data, so an index outside the table is logged and read as 0
// instead of reaching past the vector.
float entry_or_zero(const std::vector<float>& values, int index, const char* what) {
  if (index < 0 || index >= static_cast<int>(values.size())) {
    engine::log::error(std::string("Bottlecontroller: ") + what + " has no entry " +
                       std::to_string(index));
    return 0.0f;
  }
  return values[static_cast<std::size_t>(index)];
}

// The run of equal layers down from the top of a stack of `n` slots.
int top_run_of(const puzzle::SessionBottle& b) {
  const int n = b.stack();
  if (n == 0) return 0;
  // For layers A, B, B the run starts at 1, grows to 2 when slot 1 matches slot 2, and stops at
  // slot 0. The test run < n comes first, so the index n - 1 - run never goes below 0.
  int run = 1;
  while (run < n && b.layers[static_cast<std::size_t>(n - 1 - run)] ==
                        b.layers[static_cast<std::size_t>(n - 1)])
    ++run;
  return run;
}

}  // namespace

// The derived values are copied from the getters into locals first. This also works on a bottle
// with no board yet, because state() then gives the empty bottle and no pour is found.
void Bottlecontroller::fields(engine::Fields& f) {
  // The board facts among the fields are written out as the session holds them; a value
  // a screen or template file gives them is read and has no effect: the session decides
  // (a skin's "numberofcolorsinbottle" of 0 says its extra tube is empty, as it is).
  bool is_filled = filled();
  int layers = numberofcolorsinbottle();
  std::vector<engine::Color> colours = bottlecolors();
  engine::Color top = TopColor();
  int top_layers = numberofTopColorlayers();
  int moving = numberofcolorstotransfer();
  f("filled", is_filled);
  f("Selected", Selected);
  f("bottlecolors", colours);
  f("bottlemaskobject", bottlemaskobject);
  f("filledCapAnim", filledCapAnim);
  f("ScaleandrotateMultiplayer", ScaleandrotateMultiplayer);
  f("fillamountcurve", fillamountcurve);
  f("rotationspeedmultiplayer", rotationspeedmultiplayer);
  f("timetorotate", timetorotate);
  f("movingspeed", movingspeed);
  f("fillamounts", fillamounts);
  f("rotationvalues", rotationvalues);
  f("numberofcolorsinbottle", layers);
  f("TopColor", top);
  f("numberofTopColorlayers", top_layers);
  f("otherbottlecontrollerref", otherbottlecontrollerref);
  f("numberofcolorstotransfer", moving);
  f("leftrotationpoint", leftrotationpoint);
  f("rightrotationpoint", rightrotationpoint);
  f("choosenrotationpoint", choosenrotationpoint);
  f("directionalmultiplayer", directionalmultiplayer);
  f("waterdropline", waterdropline);
  f("Orginalposition", Orginalposition);
  f("startposition", startposition);
  f("endposition", endposition);
  f("rotationindex", rotationindex);
  f("glass", glass);
  f("liquid_bottom", liquid_bottom);
  f("liquid_top", liquid_top);
  f("session_index", session_index);
}

Bottlecontroller::Bottlecontroller() {
  register_operation("SetOrginalPosition", [this] { SetOrginalPosition(); });
}

void Bottlecontroller::start() {
  // A bottle the board already showed (placed as built, or a restored tube) keeps it.
  if (!shown_) show_as_built();
  Orginalposition = object().position();
  // The grid may still move the bottle during its first frames.
  invoke(&Bottlecontroller::SetOrginalPosition, 0.1);
  UpadteTopColorValues();
}

// --- The board facts ---------------------------------------------------------

void Bottlecontroller::set_board(LevelContainer* board, int index) {
  // Board and index together pick the session bottle that state() reads, so both must be set
  // before the bottle is drawn. Until then every getter reports an empty bottle.
  board_ = board;
  session_index = index;
}

const puzzle::SessionBottle& Bottlecontroller::state() const {
  // A reference is returned, so the fallback must outlive the call; the static gives a bottle
  // without a board, or with an index outside the session, one shared empty state.
  static const puzzle::SessionBottle kEmpty{};
  if (!board_ || session_index < 0 || session_index >= board_->board_session.size()) return kEmpty;
  return board_->board_session.bottle(session_index);
}

bool Bottlecontroller::filled() const {
  return state().filled;
}

int Bottlecontroller::numberofcolorsinbottle() const {
  return state().count;
}

bool Bottlecontroller::is_pouring() const {
  return state().pouring != 0;
}

int Bottlecontroller::incoming_layers() const {
  return state().incoming;
}

// The stack drives the colours and the top run, while the resting fill is looked up by
// numberofcolorsinbottle(). The two are not interchangeable when changing drawing code.
int Bottlecontroller::stack_count() const {
  return state().stack();
}

// The result has kSlots entries whatever the stack holds, so callers may index any slot. Slots
// above the stack, and layers whose id is not in the palette, keep the default colour.
std::vector<engine::Color> Bottlecontroller::bottlecolors() const {
  std::vector<engine::Color> out(kSlots);
  const puzzle::SessionBottle& b = state();
  // The second arm is a temporary, so the whole conditional yields a temporary vector, which the
  // const reference keeps alive until the function returns.
  const auto& colors = board_ ? board_->board_session.colors() : std::vector<puzzle::Rgba>{};
  for (int i = 0; i < b.stack(); ++i) {
    const puzzle::ColorId id = b.layers[static_cast<std::size_t>(i)];
    if (id < colors.size()) {
      const puzzle::Rgba& c = colors[id];
      out[static_cast<std::size_t>(i)] = {c.r, c.g, c.b, c.a};
    }
  }
  return out;
}

engine::Color Bottlecontroller::TopColor() const {
  // An empty bottle has no slot n - 1; it answers with the default colour, which is not evidence
  // of a layer. Check stack_count() before trusting a comparison.
  const int n = stack_count();
  return n > 0 ? bottlecolors()[static_cast<std::size_t>(n - 1)] : engine::Color{};
}

int Bottlecontroller::numberofTopColorlayers() const {
  return top_run_of(state());
}

int Bottlecontroller::numberofcolorstotransfer() const {
  const puzzle::PourInFlight* p = board_ ? board_->animator().pour_of(*this) : nullptr;
  return p ? p->layers : 0;
}

// The target is looked up through the pour in flight, so it is non-null only between the session
// beginning the pour and arrive(). MoveBottle and RotateBottle dereference it without a check and
// rely on running inside that span.
Bottlecontroller* Bottlecontroller::pour_target() const {
  const puzzle::PourInFlight* p = board_ ? board_->animator().pour_of(*this) : nullptr;
  return p ? board_->animator().bottle(p->target) : nullptr;
}

void Bottlecontroller::SetOrginalPosition() {
  // Home is the slot, which the grid moves: a lifted or travelling bottle is away
  // from it, and one that landed on a home recorded before the grid moved would be too.
  const engine::Object* slot = object().parent();
  Orginalposition = slot ? slot->position() : object().position();
}

void Bottlecontroller::UpadteTopColorValues() {
  const int n = stack_count();
  if (n == 0) return;
  // This is 3 minus the layers left under the top run. A stack of 4 with a run of 1 gives 0, a
  // stack of 3 with a run of 2 gives 2, and a bottle of one colour gives 3. An empty bottle keeps
  // its former index.
  rotationindex = numberofTopColorlayers() - n + 3;
}

bool Bottlecontroller::fillbottlecheck(const engine::Color& colour) const {
  // On an empty bottle TopColor() is only the default colour, so the comparison carries no meaning
  // there; the stack count goes along with it for the rule to judge.
  return puzzle::target_accepts(stack_count(), TopColor() == colour);
}

void Bottlecontroller::calculaterotationindex(int free_slots) {
  // No more layers leave than the target has room for. With a run of 3, 2 free slots and 4 layers,
  // 2 leave and the index is 2 - 4 + 3 = 1.
  rotationindex = std::min(numberofTopColorlayers(), free_slots) - numberofcolorsinbottle() + 3;
}

void Bottlecontroller::StartColorTransfer() {
  // The caller names the target in otherbottlecontrollerref beforehand. The pour then goes through
  // the animator, so the session's rules apply here just as they do to a tap.
  if (!board_ || !otherbottlecontrollerref) {
    engine::log::warning("Bottlecontroller: a pour was asked of a bottle with no board or target");
    return;
  }
  if (board_->animator().pour(*this, *otherbottlecontrollerref) != puzzle::PourRefusal::kNone)
    engine::log::warning("Bottlecontroller: the board refused the pour");
}

// The session must already hold this pour, because the routine started at the end asks it for the
// target. The tap area and draw order changed here stay changed until end_pour().
void Bottlecontroller::play_pour(Bottlecontroller& target, int layers) {
  set_tap_area_enabled(false);
  Selected = false;
  // A lift still running would snap the bottle home and reset its draw order mid-pour.
  if (lift_routine_ != 0) {
    stop_routine(lift_routine_);
    lift_routine_ = 0;
  }
  otherbottlecontrollerref = &target;
  // The side is chosen from the target reference set just above and from where the two bottles
  // stand now, so it must come after that assignment and before the bottle travels.
  choserotationpointanddirection();
  // 3 minus the layers that stay: the fewer remain, the steeper the tilt.
  rotationindex = layers - stack_count() + 3;
  raise_draw_order(kPourRaise);
  start_routine(MoveBottle());
}

void Bottlecontroller::end_pour() {
  // The draw order is lowered by the same amount play_pour() raised it, not reset, so this must
  // run once per pour. A second call would sink the bottle below its resting order.
  set_tap_area_enabled(true);
  raise_draw_order(-kPourRaise);
}

void Bottlecontroller::set_drawn_color(int slot, const engine::Color& colour) {
  // The slot indexes the name table directly, so callers must keep it within 0 to kSlots - 1, as
  // the loops in this class do.
  if (bottlemaskobject) bottlemaskobject->material.set_color(kShaderColours[slot], colour);
}

engine::Color Bottlecontroller::drawn_color(int slot) const {
  if (!bottlemaskobject || slot < 0 || slot >= kSlots) return {};
  return bottlemaskobject->material.get_color(kShaderColours[slot]);
}

void Bottlecontroller::Updatecolors() {
  const int n = stack_count();
  if (n == 0) return;
  const std::vector<engine::Color> colours = bottlecolors();
  for (int i = 0; i < kSlots; ++i)
    set_drawn_color(i, colours[static_cast<std::size_t>(std::min(i, n - 1))]);
}

void Bottlecontroller::show_as_built() {
  shown_ = true;
  // The table is indexed by the layer count itself, so it needs an entry for 0 as well as one for
  // each count up to kSlots, five in all. Unlike show_session_state(), this leaves the cap alone
  // and paints unused slots in the default colour.
  set_fill_amount(entry_or_zero(fillamounts, numberofcolorsinbottle(), "fillamounts"));
  const std::vector<engine::Color> colours = bottlecolors();
  for (int i = 0; i < kSlots; ++i) set_drawn_color(i, colours[static_cast<std::size_t>(i)]);
}

void Bottlecontroller::show_session_state() {
  shown_ = true;
  set_fill_amount(entry_or_zero(fillamounts, numberofcolorsinbottle(), "fillamounts"));
  // The cap is set both ways, not just switched on, because an undo can turn a filled bottle back
  // into an unfilled one.
  if (filledCapAnim) filledCapAnim->set_active(filled());
  Updatecolors();
  UpadteTopColorValues();
}

void Bottlecontroller::fillup(float amount) {
  set_fill_amount(fill_amount() + amount);
}

void Bottlecontroller::setotherbottleexactcolorvalue() {
  // The target's fill is set to the exact value for its count, replacing the sum of small
  // per-frame additions from the tilt. It reads the session's count, so it is right only after the
  // layers have moved there.
  Bottlecontroller* target = pour_target();
  if (!target) target = otherbottlecontrollerref;
  if (!target) return;
  target->set_fill_amount(
      entry_or_zero(target->fillamounts, target->numberofcolorsinbottle(), "fillamounts"));
}

void Bottlecontroller::CheckOtherBottleComplete(Bottlecontroller& other,
                                                const puzzle::LandResult& landed) {
  // Only a landing that filled the target goes on. The cap and sound come first, then the
  // bottleFilled signal, then the level check, so listeners hear of the bottle before the level
  // can be completed.
  if (!landed.target_filled) return;
  other.enableotherbottlefillparticle();
  board_events().bottleFilled.emit();
  if (board_) board_->FillBottleAndCheckLevelComplete(landed);
}

void Bottlecontroller::enableotherbottlefillparticle() {
  if (filledCapAnim) filledCapAnim->set_active(true);
  if (SoundManager::instance) SoundManager::instance->PlayconfettiSOund();
}

void Bottlecontroller::choserotationpointanddirection() {
  const Bottlecontroller* target = otherbottlecontrollerref;
  // A bottle to the right of its target tilts about its left point with sign -1; otherwise, equal
  // x included, it uses the right point with sign +1. tilt_angle() applies the sign to the table's
  // angle.
  if (target && object().position().x > target->object().position().x) {
    choosenrotationpoint = leftrotationpoint;
    directionalmultiplayer = -1.0f;
  } else {
    choosenrotationpoint = rightrotationpoint;
    directionalmultiplayer = 1.0f;
  }
}

void Bottlecontroller::BottleSelectedposition() {
  start_lift_or_drop();
}

void Bottlecontroller::start_lift_or_drop() {
  // Lift and drop are the same routine and differ only in Selected, which callers set before this.
  // A routine still running is stopped so that two never move the bottle at once.
  if (lift_routine_ != 0) stop_routine(lift_routine_);
  lift_routine_ = 0;
  lift_routine_ = start_routine(MakeBottleSelected());
}

engine::Routine Bottlecontroller::MoveBottle() {
  Bottlecontroller& target = *pour_target();
  startposition = object().position();
  // The source travels to the target's opposite side: tilting on its left point, it goes to the
  // target's right one. The end point is taken once, so a target that moves later is not followed.
  engine::Object* lip = choosenrotationpoint == leftrotationpoint ? target.rightrotationpoint
                                                                  : target.leftrotationpoint;
  endposition = lip ? lip->position() : target.object().position();
  float t = 0;
  while (t <= 1) {
    object().set_position(engine::lerp(startposition, endposition, engine::clamp01(t)));
    // Progress grows by movingspeed per second, so a speed of 4 takes about a quarter of a second.
    // The speed must be positive or the loop does not end.
    t += time().delta_time * movingspeed;
    co_await engine::next_frame();
  }
  // The last step drawn in the loop usually falls short of 1, so the end point is set outright
  // before the tilt begins.
  object().set_position(endposition);
  start_routine(RotateBottle());
}

float Bottlecontroller::tilt_angle() const {
  return directionalmultiplayer * entry_or_zero(rotationvalues, rotationindex, "rotationvalues");
}

engine::Vec3 Bottlecontroller::pivot_point() const {
  return choosenrotationpoint ? choosenrotationpoint->position() : object().position();
}

void Bottlecontroller::aim_stream(const Bottlecontroller& target) {
  const engine::Vec3 mouth = pivot_point();
  // The stream falls straight down; a surface above the mouth would make it climb.
  const float surface = std::min(target.liquid_surface().y, mouth.y);
  waterdropline->set_position(0, mouth);
  waterdropline->set_position(1, {mouth.x, surface, mouth.z});
}

engine::Routine Bottlecontroller::RotateBottle() {
  Bottlecontroller& target = *pour_target();
  const engine::Color stream = TopColor();
  // The angle is kept in a field because the tilt back has to undo this same angle, even if
  // rotationindex has been recomputed in the meantime.
  pour_angle_ = tilt_angle();
  const float a = pour_angle_;
  if (SoundManager::instance) SoundManager::instance->PlaywaterdropSoundplay();
  float t = 0;
  float last_angle = 0;
  while (t < timetorotate) {
    const float angle = a * engine::clamp01(t / timetorotate);
    // Rotation is applied as the change since the last frame. Angles of 0, 20 and 45 turn the
    // bottle by 0, -20 and -25, which adds up to -45.
    object().rotate_around(pivot_point(), last_angle - angle);
    set_size(ScaleandrotateMultiplayer(angle));
    const float rest = entry_or_zero(fillamounts, numberofcolorsinbottle(), "fillamounts");
    // Liquid leaves only once the curve for this angle drops below the resting fill. With a rest
    // of 0.5, a curve value of 0.7 pours nothing and 0.4 starts the stream, so a fuller bottle
    // pours at a smaller tilt on a falling curve.
    if (rest > fillamountcurve(angle)) {
      if (waterdropline && !waterdropline->enabled()) {
        waterdropline->start_width = kStreamStartWidth;
        waterdropline->end_width = kStreamEndWidth;
        waterdropline->start_color = stream;
        waterdropline->end_color = stream;
        waterdropline->set_enabled(true);
      }
      set_fill_amount(fillamountcurve(angle));
      // The target gains what the curve lost since the last frame: 0.46 falling to 0.40 adds 0.06.
      // This is drawing only; the session's layers move in land().
      target.fillup(fillamountcurve(last_angle) - fillamountcurve(angle));
    }
    // The target's surface rises as it fills; the stream lands on it every frame.
    if (waterdropline && waterdropline->enabled()) aim_stream(target);
    t += time().delta_time * std::max(rotationspeedmultiplayer(angle), kMinimumTiltSpeed);
    last_angle = angle;
    co_await engine::next_frame();
  }
  set_size(ScaleandrotateMultiplayer(a));
  set_fill_amount(fillamountcurve(a));
  // Layers still on their way into this bottle must land before its own leave.
  while (!board_->animator().may_land(*this)) co_await engine::next_frame();
  board_->animator().land(*this);
  if (waterdropline) waterdropline->set_enabled(false);
  start_routine(RotateBottleback());
}

engine::Routine Bottlecontroller::RotateBottleback() {
  const float a = pour_angle_;
  if (SoundManager::instance) SoundManager::instance->PlaywaterdropSOundstop();
  float t = 0;
  float last_angle = a;
  while (t < timetorotate) {
    // The angle runs from the full tilt to 0. There is no speed curve here, so the way back takes
    // timetorotate seconds.
    const float angle = a + (0 - a) * engine::clamp01(t / timetorotate);
    object().rotate_around(pivot_point(), last_angle - angle);
    set_size(ScaleandrotateMultiplayer(angle));
    last_angle = angle;
    t += time().delta_time;
    co_await engine::next_frame();
  }
  UpadteTopColorValues();
  // The steps in both directions stop just short of their end angle, so the rotation is set to 0
  // outright and no small error builds up from pour to pour.
  object().set_rotation(0);
  set_size(ScaleandrotateMultiplayer(0));
  start_routine(MoveBottleBack());
}

engine::Routine Bottlecontroller::MoveBottleBack() {
  SetOrginalPosition();
  startposition = object().position();
  endposition = Orginalposition;
  float t = 0;
  while (t <= 1) {
    object().set_position(engine::lerp(startposition, endposition, engine::clamp01(t)));
    t += time().delta_time * movingspeed;
    co_await engine::next_frame();
  }
  // Home is read again because the grid may have moved the slot during the trip. arrive() comes
  // last, since it ends the pour in the session and the bottle should be in place by then.
  SetOrginalPosition();
  object().set_position(Orginalposition);
  board_->animator().arrive(*this);
}

engine::Routine Bottlecontroller::MakeBottleSelected() {
  float t = 0;
  while (t <= 1) {
    const engine::Vec3 here = object().position();
    object().set_position(
        engine::lerp(here, here + engine::Vec3::up() * kLiftHeight, engine::clamp01(t)));
    t += time().delta_time * kLiftSpeed;
    co_await engine::next_frame();
  }
  // Selected is read after the loop, so its value at this moment decides whether the bottle stays
  // raised or snaps to its slot.
  if (Selected) {
    object().translate(engine::Vec3::up() * kLiftHeight);
  } else {
    SetOrginalPosition();
    object().set_position(Orginalposition);
  }
  if (engine::SpriteRenderer* image = bottle_image()) image->sorting_order = kRestImageOrder;
  if (bottlemaskobject) bottlemaskobject->sorting_order = kRestMaskOrder;
  // Zero means no lift is running; without this, play_pour() and start_lift_or_drop() would try to
  // stop a routine that has already ended.
  lift_routine_ = 0;
}

float Bottlecontroller::fill_amount() const {
  return bottlemaskobject ? bottlemaskobject->material.get_float("_fillamount") : 0.0f;
}

engine::Vec3 Bottlecontroller::liquid_surface() const {
  if (!bottlemaskobject || liquid_top <= liquid_bottom) return object().position();
  // As the liquid shader reads it: the fill over the size is the height above the span's
  // bottom as a fraction of the span.
  const float size = bottlemaskobject->material.get_float("_Size", 1.0f);
  // With a span from -1 to 1 and a fill of 0.5, size 1 gives level 0.5 and y 0, while size 2 gives
  // level 0.25 and y -0.5. A size near zero counts as 1 to avoid a huge quotient.
  const float level = std::clamp(fill_amount() / (size > 1e-4f ? size : 1.0f), 0.0f, 1.0f);
  const float y = liquid_bottom + level * (liquid_top - liquid_bottom);
  return engine::Vec3(bottlemaskobject->object().world_matrix().apply({0, y}));
}

void Bottlecontroller::set_fill_amount(float value) {
  if (bottlemaskobject) bottlemaskobject->material.set_float("_fillamount", value);
}

void Bottlecontroller::set_size(float value) {
  if (bottlemaskobject) bottlemaskobject->material.set_float("_Size", value);
}

engine::SpriteRenderer* Bottlecontroller::bottle_image() const {
  return glass ? glass : object().get_component<engine::SpriteRenderer>();
}

engine::Collider2D* Bottlecontroller::tap_area() const {
  return object().get_component<engine::Collider2D>();
}

void Bottlecontroller::set_tap_area_enabled(bool enabled) {
  if (engine::Collider2D* area = tap_area()) area->set_enabled(enabled);
}

void Bottlecontroller::raise_draw_order(int delta) {
  // Glass and liquid shift by the same amount, so their order relative to each other is kept.
  // LayerMarks copies the glass's order each frame, so the marks follow.
  if (engine::SpriteRenderer* image = bottle_image()) image->sorting_order += delta;
  if (bottlemaskobject) bottlemaskobject->sorting_order += delta;
}

}  // namespace decant
