// The board's animator: the session's pours played on the bottles, the session told at
// the end of each tilt and when each source is home.
#include "puzzle/board_animator.h"

#include <cmath>
#include <cstdio>

#include "engine/object.h"
#include "puzzle/Bottlecontroller.h"
#include "puzzle/LevelContainer.h"
#include "shared/board_events.h"

namespace decant {
namespace {

// The fill a source keeps after its tilt comes from the skin's curve, which agrees with
// the upright fill of what it kept only to the curve's precision.
constexpr float kFillTolerance = 1e-4f;

std::string describe(const engine::Color& c) {
  char text[64];
  std::snprintf(text, sizeof text, "(%g, %g, %g, %g)", c.r, c.g, c.b, c.a);
  return text;
}

}  // namespace

std::function<void(const puzzle::PourInFlight&)> BoardAnimator::landing_observer;

puzzle::BoardSession& BoardAnimator::session() const {
  return board_.board_session;
}

void BoardAnimator::add(Bottlecontroller& bottle) {
  bottles_.push_back(&bottle);
}

Bottlecontroller* BoardAnimator::bottle(int index) const {
  if (index < 0 || index >= static_cast<int>(bottles_.size())) return nullptr;
  return bottles_[static_cast<std::size_t>(index)];
}

puzzle::PourRefusal BoardAnimator::pour(Bottlecontroller& source, Bottlecontroller& target) {
  puzzle::BoardSession& s = session();
  const puzzle::PourRefusal why = s.check_pour(source.session_index, target.session_index);
  if (why != puzzle::PourRefusal::kNone) return why;
  const int id = s.begin_pour(source.session_index, target.session_index);
  board_.disable_tool_buttons();
  board_events().pourStarted.emit();
  // The target shows what is on its way in at once; its fill waits for the stream.
  target.Updatecolors();
  source.play_pour(target, s.pour(id)->layers);
  return puzzle::PourRefusal::kNone;
}

const puzzle::PourInFlight* BoardAnimator::pour_of(const Bottlecontroller& source) const {
  const puzzle::BoardSession& s = session();
  if (source.session_index < 0 || source.session_index >= s.size()) return nullptr;
  const int id = s.bottle(source.session_index).pouring;
  return id != 0 ? s.pour(id) : nullptr;
}

bool BoardAnimator::may_land(const Bottlecontroller& source) const {
  const puzzle::PourInFlight* p = pour_of(source);
  return p && session().can_land(p->id);
}

void BoardAnimator::land(Bottlecontroller& source) {
  const puzzle::PourInFlight* p = pour_of(source);
  if (!p) return;
  const puzzle::PourInFlight pour = *p;
  const puzzle::LandResult landed = session().land_pour(pour.id);
  if (!landed.landed) return;
  source.setotherbottleexactcolorvalue();
  if (landing_observer) landing_observer(pour);
  if (Bottlecontroller* target = bottle(pour.target))
    source.CheckOtherBottleComplete(*target, landed);
}

void BoardAnimator::arrive(Bottlecontroller& source) {
  const puzzle::PourInFlight* p = pour_of(source);
  Bottlecontroller* target = p ? bottle(p->target) : nullptr;
  if (p) session().commit_pour(p->id);
  source.end_pour();
  // The target may have begun a pour of its own since; it stays untappable until home.
  if (target && !target->is_pouring()) target->set_tap_area_enabled(true);
  board_.restore_tool_buttons();
  board_events().pourSettled.emit();
}

void BoardAnimator::show_session() {
  for (Bottlecontroller* b : bottles_) b->show_session_state();
}

std::string BoardAnimator::drawn_differs_from_session() const {
  const puzzle::BoardSession& s = session();
  if (static_cast<int>(bottles_.size()) != s.size())
    return "the board shows " + std::to_string(bottles_.size()) + " bottles, the session holds " +
           std::to_string(s.size());
  for (int i = 0; i < s.size(); ++i) {
    const Bottlecontroller& b = *bottles_[static_cast<std::size_t>(i)];
    if (!b.bottlemaskobject) continue;
    const std::string who = "bottle " + std::to_string(i + 1) + " (" + b.object().path() + ")";
    const int count = s.bottle(i).count;
    const std::size_t at = static_cast<std::size_t>(count);
    if (at < b.fillamounts.size() && std::abs(b.fill_amount() - b.fillamounts[at]) > kFillTolerance)
      return who + " is drawn filled to " + std::to_string(b.fill_amount()) + ", not to the " +
             std::to_string(b.fillamounts[at]) + " of its " + std::to_string(count) + " layers";
    const std::vector<engine::Color> layers = b.bottlecolors();
    for (int k = 0; k < count; ++k)
      if (!(b.drawn_color(k) == layers[static_cast<std::size_t>(k)]))
        return who + " draws layer " + std::to_string(k + 1) + " in " + describe(b.drawn_color(k)) +
               "; the session holds " + describe(layers[static_cast<std::size_t>(k)]);
    if (b.filledCapAnim && b.filledCapAnim->active_self() != s.bottle(i).filled)
      return who + (s.bottle(i).filled ? " is filled but shows no cap" : " shows a cap unfilled");
  }
  return "";
}

}  // namespace decant
