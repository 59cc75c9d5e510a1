// The bottle: colour stack, cached top values, pour begin / commit / settle and
// the pour animation chain MoveBottle -> RotateBottle -> RotateBottleback -> MoveBottleBack.
#include "puzzle/Bottlecontroller.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/physics2d.h"
#include "engine/sprite_renderer.h"
#include "puzzle/LevelContainer.h"
#include "puzzle/board_session.h"
#include "puzzle/pour_rules.h"
#include "shared/SoundManager.h"
#include "shared/board_events.h"

namespace decant {
namespace {

constexpr const char* kShaderColours[Bottlecontroller::kSlots] = {"_C1", "_C2", "_C3", "_C4"};
constexpr float kStreamStartWidth = 0.15f;
constexpr float kStreamEndWidth = 0.35f;
constexpr float kLiftHeight = 0.5f;
constexpr float kLiftSpeed = 30.0f;
// A speed curve authored at zero would hold a tilt for ever and keep both bottles busy.
constexpr float kMinimumTiltSpeed = 0.01f;

float entry_or_zero(const std::vector<float>& values, int index, const char* what) {
  if (index < 0 || index >= static_cast<int>(values.size())) {
    engine::log::error(std::string("Bottlecontroller: ") + what + " has no entry " +
                       std::to_string(index));
    return 0.0f;
  }
  return values[static_cast<std::size_t>(index)];
}

// The core's rules take its own colour type; the layout is the same four floats.
std::array<puzzle::Rgba, Bottlecontroller::kSlots> core_slots(const std::vector<engine::Color>& c) {
  std::array<puzzle::Rgba, Bottlecontroller::kSlots> out{};
  for (std::size_t i = 0; i < out.size() && i < c.size(); ++i)
    out[i] = {c[i].r, c[i].g, c[i].b, c[i].a};
  return out;
}

}  // namespace

void Bottlecontroller::fields(engine::Fields& f) {
  f("filled", filled);
  f("Selected", Selected);
  f("bottlecolors", bottlecolors);
  f("bottlemaskobject", bottlemaskobject);
  f("filledCapAnim", filledCapAnim);
  f("ScaleandrotateMultiplayer", ScaleandrotateMultiplayer);
  f("fillamountcurve", fillamountcurve);
  f("rotationspeedmultiplayer", rotationspeedmultiplayer);
  f("timetorotate", timetorotate);
  f("movingspeed", movingspeed);
  f("fillamounts", fillamounts);
  f("rotationvalues", rotationvalues);
  f("numberofcolorsinbottle", numberofcolorsinbottle);
  f("TopColor", TopColor);
  f("numberofTopColorlayers", numberofTopColorlayers);
  f("otherbottlecontrollerref", otherbottlecontrollerref);
  f("numberofcolorstotransfer", numberofcolorstotransfer);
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

void Bottlecontroller::awake() {
  bottlecolors.resize(kSlots);
  register_operation("SetOrginalPosition", [this] { SetOrginalPosition(); });
}

void Bottlecontroller::start() {
  numberofcolorsinbottle = std::clamp(numberofcolorsinbottle, 0, kSlots);
  set_fill_amount(entry_or_zero(fillamounts, numberofcolorsinbottle, "fillamounts"));
  Orginalposition = object().position();
  // The grid may still move the bottle during its first frames.
  invoke("SetOrginalPosition", 0.1);
  Updatecolors();
  UpadteTopColorValues();
}

void Bottlecontroller::SetOrginalPosition() {
  // Home is the slot, which the grid moves: a lifted or travelling bottle is away
  // from it, and one that landed on a home recorded before the grid moved would be too.
  const engine::Object* slot = object().parent();
  Orginalposition = slot ? slot->position() : object().position();
}

void Bottlecontroller::UpadteTopColorValues() {
  // Slots below the stack count already hold the layers of pours still on their way.
  const int n = stack_count();
  if (n == 0) return;
  TopColor = bottlecolors[static_cast<std::size_t>(n - 1)];
  numberofTopColorlayers = puzzle::top_run(core_slots(bottlecolors).data(), n);
  rotationindex = numberofTopColorlayers - n + 3;
}

bool Bottlecontroller::fillbottlecheck(const engine::Color& colour) const {
  return puzzle::target_accepts(stack_count(), TopColor == colour);
}

void Bottlecontroller::calculaterotationindex(int free_slots) {
  rotationindex = std::min(numberofTopColorlayers, free_slots) - numberofcolorsinbottle + 3;
}

bool Bottlecontroller::can_pour_out() const {
  if (const puzzle::BoardSession* board = session()) {
    const puzzle::SessionBottle& b = board->bottle(session_index);
    if (b.filled || b.pouring != 0 || b.stack() < 1) return false;
    puzzle::BottleState will_hold;
    will_hold.layers = b.layers;
    will_hold.count = b.stack();
    return b.incoming == 0 || !puzzle::is_complete(will_hold);
  }
  if (filled || pouring_ || stack_count() < 1) return false;
  // A bottle whose arriving liquid completes it will be capped at that commit.
  return incoming_layers_ == 0 ||
         !puzzle::is_complete(core_slots(bottlecolors).data(), stack_count());
}

bool Bottlecontroller::can_pour_now_into(const Bottlecontroller& target) const {
  if (const puzzle::BoardSession* board = session(); board && target.session_index >= 0) {
    // The colour rule aside: the tap checks it first and refuses both the same way.
    const puzzle::PourRefusal why = board->check_pour(session_index, target.session_index);
    return why == puzzle::PourRefusal::kNone || why == puzzle::PourRefusal::kColourDiffers;
  }
  return &target != this && can_pour_out() && !target.filled && !target.pouring_ &&
         target.stack_count() < kSlots;
}

void Bottlecontroller::StartColorTransfer() {
  Bottlecontroller* target = otherbottlecontrollerref;
  if (!target || !can_pour_now_into(*target)) {
    engine::log::warning("Bottlecontroller: a pour was asked of a bottle that cannot pour now");
    return;
  }
  const int t = target->stack_count();
  // A bottle still receiving pours from the stack it will hold; its commit waits for that.
  const int s = stack_count();
  int m = std::min(puzzle::layers_to_move(numberofTopColorlayers, t), s);
  if (puzzle::BoardSession* board = session(); board && target->session_index >= 0) {
    // The session decides and reserves; the animation shows what it reserved.
    pour_id_ = board->begin_pour(session_index, target->session_index);
    const puzzle::PourInFlight* begun = board->pour(pour_id_);
    m = begun ? begun->layers : 0;
    if (!begun) {
      pour_id_ = 0;
      engine::log::warning("Bottlecontroller: the board refused the pour");
      return;
    }
  }
  if (m <= 0) {
    engine::log::warning("Bottlecontroller: a pour was asked that moves no layer");
    return;
  }

  set_tap_area_enabled(false);
  if (LevelContainer::instance) LevelContainer::instance->disable_tool_buttons();
  board_events().pourStarted.emit();
  Selected = false;
  // A lift still running would snap the bottle home and reset its draw order mid-pour.
  if (lift_routine_ != 0) {
    stop_routine(lift_routine_);
    lift_routine_ = 0;
  }
  choserotationpointanddirection();
  numberofcolorstotransfer = m;
  for (int i = 0; i < m; ++i) target->bottlecolors[static_cast<std::size_t>(t + i)] = TopColor;
  target->setemptyabovecolors(t, TopColor);
  target->incoming_layers_ += m;
  pouring_ = true;
  pour_target_ = target;
  target->Updatecolors();
  rotationindex = m - s + 3;
  raise_draw_order(kPourRaise);
  start_routine(MoveBottle());
}

void Bottlecontroller::setemptyabovecolors(int target_count, const engine::Color& colour) {
  if (target_count > 2) return;
  for (int i = kSlots - 1; i > target_count; --i)
    bottlecolors[static_cast<std::size_t>(i)] = colour;
  TopColor = colour;
}

void Bottlecontroller::Updatecolors() {
  if (!bottlemaskobject) return;
  for (int i = 0; i < kSlots; ++i)
    bottlemaskobject->material.set_color(kShaderColours[i],
                                         bottlecolors[static_cast<std::size_t>(i)]);
}

void Bottlecontroller::fillup(float amount) {
  set_fill_amount(fill_amount() + amount);
}

void Bottlecontroller::setotherbottleexactcolorvalue() {
  Bottlecontroller* target = pour_target_ ? pour_target_ : otherbottlecontrollerref;
  if (!target) return;
  target->set_fill_amount(
      entry_or_zero(target->fillamounts, target->numberofcolorsinbottle, "fillamounts"));
}

void Bottlecontroller::CheckOtherBottleComplete(Bottlecontroller& other) {
  if (const puzzle::BoardSession* board = session(); board && other.session_index >= 0) {
    if (!board->bottle(other.session_index).filled) return;
  } else if (!puzzle::is_complete(core_slots(other.bottlecolors).data(),
                                  other.numberofcolorsinbottle)) {
    return;
  }
  other.filled = true;
  other.enableotherbottlefillparticle();
  board_events().bottleFilled.emit();
  if (LevelContainer::instance) LevelContainer::instance->FillBottleAndCheckLevelComplete();
}

void Bottlecontroller::enableotherbottlefillparticle() {
  if (filledCapAnim) filledCapAnim->set_active(true);
  if (SoundManager::instance) SoundManager::instance->PlayconfettiSOund();
}

void Bottlecontroller::choserotationpointanddirection() {
  const Bottlecontroller* target = otherbottlecontrollerref;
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
  if (lift_routine_ != 0) stop_routine(lift_routine_);
  lift_routine_ = 0;
  lift_routine_ = start_routine(MakeBottleSelected());
}

engine::Routine Bottlecontroller::MoveBottle() {
  Bottlecontroller& target = *pour_target_;
  startposition = object().position();
  engine::Object* lip = choosenrotationpoint == leftrotationpoint ? target.rightrotationpoint
                                                                  : target.leftrotationpoint;
  endposition = lip ? lip->position() : target.object().position();
  float t = 0;
  while (t <= 1) {
    object().set_position(engine::lerp(startposition, endposition, engine::clamp01(t)));
    t += time().delta_time * movingspeed;
    co_await engine::next_frame();
  }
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
  Bottlecontroller& target = *pour_target_;
  pour_angle_ = tilt_angle();
  const float a = pour_angle_;
  if (SoundManager::instance) SoundManager::instance->PlaywaterdropSoundplay();
  float t = 0;
  float last_angle = 0;
  while (t < timetorotate) {
    const float angle = a * engine::clamp01(t / timetorotate);
    object().rotate_around(pivot_point(), last_angle - angle);
    set_size(ScaleandrotateMultiplayer(angle));
    const float rest = entry_or_zero(fillamounts, numberofcolorsinbottle, "fillamounts");
    if (rest > fillamountcurve(angle)) {
      if (waterdropline && !waterdropline->enabled()) {
        waterdropline->start_width = kStreamStartWidth;
        waterdropline->end_width = kStreamEndWidth;
        waterdropline->start_color = TopColor;
        waterdropline->end_color = TopColor;
        waterdropline->set_enabled(true);
      }
      set_fill_amount(fillamountcurve(angle));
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
  while (session() && pour_id_ ? !session()->can_land(pour_id_) : incoming_layers_ > 0)
    co_await engine::next_frame();
  commit_pour();
  if (waterdropline) waterdropline->set_enabled(false);
  start_routine(RotateBottleback());
}

void Bottlecontroller::commit_pour() {
  Bottlecontroller& target = *pour_target_;
  const int m = numberofcolorstotransfer;
  bool target_filled = false;
  if (puzzle::BoardSession* board = session(); board && pour_id_) {
    target_filled = board->land_pour(pour_id_).target_filled;
    mirror_counts();
    target.mirror_counts();
  } else {
    numberofcolorsinbottle -= m;
    target.numberofcolorsinbottle += m;
    target.incoming_layers_ -= m;
    target_filled = puzzle::is_complete(core_slots(target.bottlecolors).data(),
                                        target.numberofcolorsinbottle);
  }
  setotherbottleexactcolorvalue();
  if (pour_commit_observer) pour_commit_observer(*this, target, m);
  if (target_filled) CheckOtherBottleComplete(target);
}

std::function<void(const Bottlecontroller&, const Bottlecontroller&, int)>
    Bottlecontroller::pour_commit_observer;

engine::Routine Bottlecontroller::RotateBottleback() {
  const float a = pour_angle_;
  if (SoundManager::instance) SoundManager::instance->PlaywaterdropSOundstop();
  float t = 0;
  float last_angle = a;
  while (t < timetorotate) {
    const float angle = a + (0 - a) * engine::clamp01(t / timetorotate);
    object().rotate_around(pivot_point(), last_angle - angle);
    set_size(ScaleandrotateMultiplayer(angle));
    last_angle = angle;
    t += time().delta_time;
    co_await engine::next_frame();
  }
  UpadteTopColorValues();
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
  SetOrginalPosition();
  object().set_position(Orginalposition);
  arrive_home();
}

void Bottlecontroller::arrive_home() {
  Bottlecontroller* target = pour_target_;
  if (puzzle::BoardSession* board = session(); board && pour_id_) board->commit_pour(pour_id_);
  pour_id_ = 0;
  pouring_ = false;
  pour_target_ = nullptr;
  set_tap_area_enabled(true);
  // The target may have begun a pour of its own since; it stays untappable until home.
  if (target && !target->pouring_) target->set_tap_area_enabled(true);
  raise_draw_order(-kPourRaise);
  if (LevelContainer::instance) LevelContainer::instance->restore_tool_buttons();
  board_events().pourSettled.emit();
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
  if (Selected) {
    object().translate(engine::Vec3::up() * kLiftHeight);
  } else {
    SetOrginalPosition();
    object().set_position(Orginalposition);
  }
  if (engine::SpriteRenderer* image = bottle_image()) image->sorting_order = kRestImageOrder;
  if (bottlemaskobject) bottlemaskobject->sorting_order = kRestMaskOrder;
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

puzzle::BoardSession* Bottlecontroller::session() const {
  LevelContainer* board = LevelContainer::instance;
  if (!board || session_index < 0 || session_index >= board->board_session.size()) return nullptr;
  return &board->board_session;
}

void Bottlecontroller::mirror_counts() {
  const puzzle::BoardSession* board = session();
  if (!board) return;
  const puzzle::SessionBottle& b = board->bottle(session_index);
  numberofcolorsinbottle = b.count;
  incoming_layers_ = b.incoming;
  filled = b.filled;
}

void Bottlecontroller::show_session_state() {
  const puzzle::BoardSession* board = session();
  if (!board) return;
  const puzzle::SessionBottle& b = board->bottle(session_index);
  const auto& colors = board->colors();
  for (int i = 0; i < kSlots; ++i) {
    // Slots above the stack keep the top colour, as a pour leaves them.
    const int from = std::min(i, std::max(0, b.stack() - 1));
    const puzzle::ColorId id = b.layers[static_cast<std::size_t>(from)];
    if (b.stack() > 0 && id < colors.size()) {
      const puzzle::Rgba& c = colors[id];
      bottlecolors[static_cast<std::size_t>(i)] = {c.r, c.g, c.b, c.a};
    }
  }
  mirror_counts();
  set_fill_amount(entry_or_zero(fillamounts, numberofcolorsinbottle, "fillamounts"));
  if (filledCapAnim) filledCapAnim->set_active(filled);
  Updatecolors();
  UpadteTopColorValues();
}

void Bottlecontroller::raise_draw_order(int delta) {
  if (engine::SpriteRenderer* image = bottle_image()) image->sorting_order += delta;
  if (bottlemaskobject) bottlemaskobject->sorting_order += delta;
}

}  // namespace decant
