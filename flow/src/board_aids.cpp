// Undo, the dead-end notice and the resumed board of the gameplay screen. Each reads the
// board session through the shared board tools and changes it only through their calls.
#include "flow/board_aids.h"

#include <nlohmann/json.hpp>

#include "engine/button.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "flow/UIManager.h"
#include "flow/gameplay_calls.h"
#include "puzzle/dead_end.h"
#include "shared/AdTypes.h"
#include "shared/SoundManager.h"
#include "shared/account.h"
#include "shared/board_events.h"
#include "shared/board_tools.h"
#include "shared/pref_keys.h"
#include "shared/prefmanager.h"
#include "shared/tools_and_purposes.h"

namespace decant {
namespace {

engine::PreferenceStore& prefs() {
  return engine::platform().prefs;
}

// The running board, when it has one to show.
BoardTools* board() {
  BoardTools* b = BoardTools::current;
  return b && b->session() ? b : nullptr;
}

}  // namespace

// --- Undo -------------------------------------------------------------------------

UndoControl* UndoControl::instance = nullptr;

void UndoControl::fields(engine::Fields& f) {
  f("button", button);
  f("caption", caption);
  f("counter", counter);
  f("counter_box", counter_box);
  f("ad_badge", ad_badge);
}

UndoControl::UndoControl() {
  register_operation("UndoClick", [this] { UndoClick(); });
}

void UndoControl::awake() {
  instance = this;
}

void UndoControl::on_destroy() {
  if (instance == this) instance = nullptr;
}

int UndoControl::undos_left() const {
  const BoardTools* b = board();
  return b ? prefmanager::GetUndoValue(b->played_level()) : 0;
}

void UndoControl::late_update() {
  const BoardTools* b = board();
  const bool possible = b && b->session()->check_undo() == puzzle::UndoRefusal::kNone;
  const int left = undos_left();
  if (button) button->interactable = possible;
  if (counter) counter->text = std::to_string(left);
  if (counter_box) counter_box->set_active(left > 0);
  if (ad_badge) ad_badge->set_active(left < 1);
}

void UndoControl::UndoClick() {
  BoardTools* b = board();
  if (!b || b->session()->check_undo() != puzzle::UndoRefusal::kNone) {
    if (SoundManager::instance) SoundManager::instance->errorSOund();
    return;
  }
  if (undos_left() < 1) {
    gameplay_calls::show_rewarded(AdTypes::Undo);
    return;
  }
  if (b->undo_last_pour()) prefmanager::SetUndoValue(undos_left() - 1);
}

// --- Dead end ---------------------------------------------------------------------

DeadEndNotice* DeadEndNotice::instance = nullptr;

void DeadEndNotice::fields(engine::Fields& f) {
  f("panel", panel);
  f("message", message);
  f("add_tube", add_tube);
}

DeadEndNotice::DeadEndNotice() {
  register_operation("Close", [this] { Close(); });
}

void DeadEndNotice::awake() {
  instance = this;
  if (panel) panel->set_active(false);
}

void DeadEndNotice::on_destroy() {
  if (instance == this) instance = nullptr;
}

bool DeadEndNotice::showing() const {
  return panel && panel->active_self();
}

void DeadEndNotice::Close() {
  if (panel) panel->set_active(false);
}

void DeadEndNotice::late_update() {
  const BoardTools* b = board();
  if (!b) return;
  const puzzle::BoardSession& session = *b->session();
  if (!session.settled() || session.level_complete()) {
    if (session.level_complete()) Close();
    return;
  }
  if (session.bottles() == checked_ && session.extra_tubes() == checked_tubes_) return;
  checked_ = session.bottles();
  checked_tubes_ = session.extra_tubes();
  ++checks_;
  // The check is capped at a few milliseconds on the largest boards: it runs here, on the
  // frame the board settles, and a board it cannot decide says nothing.
  const puzzle::DeadEndResult result = puzzle::check_dead_end(session);
  const bool dead = result.outlook == puzzle::BoardOutlook::kDead;
  if (dead) engine::log::info("The board can no longer be solved");
  if (add_tube) add_tube->set_active(tool_usable(Tool::tube, account_level()));
  if (panel) panel->set_active(dead);
}

// --- Resume -----------------------------------------------------------------------

int BoardResume::saved_level() {
  const std::string text = prefs().get_string(keys::resumeBoard, "");
  if (text.empty()) return 0;
  const nlohmann::json saved = nlohmann::json::parse(text, nullptr, false);
  if (!saved.is_object() || !saved.contains("level") || !saved["level"].is_number_integer())
    return 0;
  return saved["level"].get<int>();
}

BoardResume* BoardResume::instance = nullptr;

void BoardResume::forget() {
  prefs().delete_key(keys::resumeBoard);
  // RETRY reloads the screen: the board it leaves must not be saved on the way out.
  if (instance) instance->dropped_ = true;
}

void BoardResume::awake() {
  instance = this;
  board_events().levelCompleted.connect(*this, [this](int) { handed_on_ = true; });
}

void BoardResume::start() {
  BoardTools* b = board();
  if (!b) return;
  const std::string text = prefs().get_string(keys::resumeBoard, "");
  if (text.empty() || saved_level() != b->played_level()) return;
  const nlohmann::json saved = nlohmann::json::parse(text, nullptr, false);
  puzzle::BoardSession session;
  std::string error;
  if (!saved.contains("board") || !saved["board"].is_string() ||
      !puzzle::BoardSession::from_json(saved["board"].get<std::string>(), session, error)) {
    engine::log::warning("The saved board of level " + std::to_string(b->played_level()) +
                         " is unreadable (" + error + "); the level starts afresh");
    forget();
    return;
  }
  if (!b->restore_session(session)) {
    engine::log::warning("The saved board does not belong to level " +
                         std::to_string(b->played_level()) + "; the level starts afresh");
    forget();
    return;
  }
  restored_ = true;
  saved_ = saved["board"].get<std::string>();
  engine::log::info("Level " + std::to_string(b->played_level()) + " continues where it was left");
}

void BoardResume::save_now() {
  BoardTools* b = board();
  if (!b || dropped_) return;
  // A level handed on (won, or skipped by a rewarded advertisement) has nothing to resume.
  if (handed_on_) {
    forget();
    return;
  }
  if (b->session()->level_complete()) {
    forget();
    return;
  }
  puzzle::BoardSession settled = *b->session();
  // A pour still moving when the player leaves ends as it would have...
  settled.settle_all();
  // ...but the pour that will complete the level has not won it yet: until it lands the
  // board before it stays saved, so a game killed now does not lose the level's pours.
  if (settled.level_complete()) return;
  std::string text = settled.to_json();
  if (text == saved_) return;
  puzzle::BoardSession first = settled;
  first.reset();
  if (settled.undo_record().empty() && settled.extra_tubes() == 0 &&
      settled.bottles() == first.bottles()) {
    // Nothing played, or every pour taken back: a fresh board needs no save, and one saved
    // earlier for this level must not bring the undone pours back. A board of another
    // level is not overwritten by nothing.
    if (saved_level() == b->played_level()) prefs().delete_key(keys::resumeBoard);
    saved_.clear();
    return;
  }
  saved_ = text;
  const nlohmann::json record = {{"level", b->played_level()}, {"board", std::move(text)}};
  prefs().set_string(keys::resumeBoard, record.dump());
}

void BoardResume::late_update() {
  const BoardTools* b = board();
  if (!b || dropped_) return;
  // Every change is saved as it happens, pours in flight as they will end: a game killed
  // mid-pour, or a screen whose board ends before this component, loses nothing.
  const puzzle::BoardSession& s = *b->session();
  if (s.bottles() == saved_bottles_ && s.pours() == saved_pours_ &&
      s.undo_record().size() == saved_undos_ && s.extra_tubes() == saved_tubes_ && !handed_on_)
    return;
  saved_bottles_ = s.bottles();
  saved_pours_ = s.pours();
  saved_undos_ = s.undo_record().size();
  saved_tubes_ = s.extra_tubes();
  save_now();
}

void BoardResume::on_destroy() {
  save_now();
  if (instance == this) instance = nullptr;
}

// --- Continue ---------------------------------------------------------------------

void ContinueControl::fields(engine::Fields& f) {
  f("caption", caption);
}

ContinueControl::ContinueControl() {
  register_operation("ContinueClick", [this] { ContinueClick(); });
}

void ContinueControl::awake() {
  object().set_active(BoardResume::saved_level() > 0);
}

void ContinueControl::ContinueClick() {
  const int level = BoardResume::saved_level();
  if (level < 1) {
    object().set_active(false);
    return;
  }
  if (SoundManager::instance) SoundManager::instance->PlayButtonClickSound();
  prefs().set_int(keys::levelvalue1, level);
  runtime().load_screen("GamePlay");
}

}  // namespace decant
