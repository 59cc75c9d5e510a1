// The board: level build into one or two grids, the extra tube, home positions, and
// the board session with its animator; the hint and the level's completion come from
// the session.
#include "puzzle/LevelContainer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "engine/button.h"
#include "engine/camera.h"
#include "engine/camera_framing.h"
#include "engine/grid_layout_group.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/physics2d.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "engine/safe_area.h"
#include "engine/sprite_renderer.h"
#include "engine/text.h"
#include "puzzle/BottleEditor.h"
#include "puzzle/Bottlecontroller.h"
#include "puzzle/GameManager.h"
#include "puzzle/board_layout.h"
#include "puzzle/level_catalogue_cache.h"
#include "puzzle/pour_rules.h"
#include "shared/SoundManager.h"
#include "shared/account.h"
#include "shared/pref_keys.h"
#include "shared/tool_unlocks.h"

namespace decant {
namespace {

constexpr int kSpecialLevelBoard = 1000;
// Upper limit that Addcube applies to TotalBottles. With 15 bottles on a two-grid board the 16th
// may still be placed; with 16 no branch picks a slot.
constexpr int kMaxBoardBottles = 16;
constexpr int kTightBoard = 13;  // bottles placed from which the grids close up
const engine::Vec2 kTightSpacing{5, 0};

void fail(const std::string& message) {
  engine::log::error("LevelContainer: " + message);
}

}  // namespace

LevelContainer* LevelContainer::instance = nullptr;

void LevelContainer::fields(engine::Fields& f) {
  f("Bottledata", Bottledata);
  f("Grids", Grids);
  f("pour_stream", pour_stream);
  // The session's counts, written out as it holds them; a value a screen file gives them
  // is read and has no effect.
  int filling = TotalFillingBottles(), filled = CurrentfilledBottles(), bottles = TotalBottles();
  f("TotalFillingBottles", filling);
  f("CurrentfilledBottles", filled);
  f("levelvalue", levelvalue);
  f("bottlevalue", bottlevalue);
  f("numberofbottlestoSpawnInFirstGrid", numberofbottlestoSpawnInFirstGrid);
  f("numberofbottlestoSpawnInSecondGrid", numberofbottlestoSpawnInSecondGrid);
  f("SpawnInMultipleGrids", SpawnInMultipleGrids);
  f("bottleassigningvalue", bottleassigningvalue);
  f("TotalBottles", bottles);
  f("hint_button", hint_button);
  f("tube_button", tube_button);
  f("hint_lock_caption", hint_lock_caption);
  f("tube_lock_caption", tube_lock_caption);
  f("catalogue_file", catalogue_file);
}

LevelContainer::LevelContainer() {
  register_operation("UpdateAllBottlesPositions", [this] { UpdateAllBottlesPositions(); });
  register_operation("OnHintClick", [this] { OnHintClick(); });
  register_operation("Addcube", [this] { Addcube(); });
}

void LevelContainer::awake() {
  if (instance && instance != this) {
    object().destroy();
    return;
  }
  instance = this;
  BoardTools::current = this;

  const engine::PreferenceStore& prefs = engine::platform().prefs;
  levelvalue = prefs.get_int(keys::levelvalue1, pref_defaults::levelvalue1_board);
  bottlevalue = prefs.get_int(keys::bottlevalue, pref_defaults::bottlevalue);
  // Relative to the data folder; an absolute path (a test catalogue) is taken as it is.
  leveldata = shared_level_catalogue(
      (std::filesystem::path(runtime().config().data_dir) / catalogue_file).string());
  load_skins();
  CreateLevel();
}

void LevelContainer::on_destroy() {
  if (instance != this) return;
  instance = nullptr;
  if (BoardTools::current == this) BoardTools::current = nullptr;
}

// Copies the list of bottle templates out of the skin catalogue. If the list ends up empty, no
// value of bottlevalue passes the range check in DuplicateSelectedBottles, and the build is marked
// as failed there.
void LevelContainer::load_skins() {
  // The skin catalogue is a template; a copy is read and dropped again.
  engine::Object* catalogue = runtime().instantiate(Bottledata, &object());
  if (!catalogue) return;
  if (const BottleEditor* editor = catalogue->get_component<BottleEditor>())
    skin_templates_ = editor->Bottles;
  else
    fail("the skin catalogue template " + Bottledata.name + " holds no BottleEditor");
  catalogue->set_active(false);
  catalogue->destroy();
}

void LevelContainer::CreateLevel() {
  if (!leveldata) {
    build_failed_ = true;
    return;
  }
  // A number past the catalogue plays a board generated from the number alone.
  played_level_ = levelvalue;
  std::optional<puzzle::leveldata> level = puzzle::level_for_number(*leveldata, levelvalue);
  if (levelvalue == kSpecialLevel) levelvalue = kSpecialLevelBoard;
  if (!level || level->TotalNumberofBottles.empty()) {
    fail("level " + std::to_string(levelvalue) + " has no board (the catalogue holds " +
         std::to_string(leveldata->Levels.size()) + " entries)");
    build_failed_ = true;
    return;
  }
  for (std::size_t k = 0; k < level->TotalNumberofBottles.size(); ++k)
    if (level->TotalNumberofBottles[k].ColorsInBottle.size() > Bottlecontroller::kSlots)
      fail("catalogue bottle " + std::to_string(k) + " of level " + std::to_string(levelvalue) +
           " holds more than 4 layers; the rest are dropped");
  board_session = puzzle::BoardSession::from_level(*level);
  SpawnBottles();
}

void LevelContainer::SpawnBottles() {
  const puzzle::GridSplit split = puzzle::grid_split(TotalBottles());
  SpawnInMultipleGrids = TotalBottles() > 4;
  numberofbottlestoSpawnInFirstGrid = split.first;
  numberofbottlestoSpawnInSecondGrid = split.second;
  DuplicateSelectedBottles();
  fit_grids();
}

void LevelContainer::fit_grids() {
  // The layout starts each row at its left edge; a grid as wide as its bottles,
  // pivoted at its centre, keeps every row centred on the board.
  for (int g = 0; g < static_cast<int>(Grids.size()); ++g) {
    if (!Grids[g]) continue;
    auto* layout = Grids[g]->get_component<engine::GridLayoutGroup>();
    if (!layout) continue;
    const int n = std::max(1, shown_slots(g));
    Grids[g]->set_size(
        {n * layout->cell_size.x + (n - 1) * layout->spacing.x, layout->cell_size.y});
  }
  place_rows();
  widen_tap_areas();
}

// On a screen wider than tall the two rows may stand side by side, one long row the
// camera can frame across the width; the bottles keep their grids and slots (and so
// their names), only the second grid moves.
void LevelContainer::place_rows() {
  if (Grids.size() < 2 || !Grids[0] || !Grids[1]) return;
  if (authored_grid_places_.empty())
    for (engine::Object* g : Grids) authored_grid_places_.push_back(g->position());
  const bool wide = runtime().screen_width() > runtime().screen_height();
  placed_for_ = wide ? 1 : 0;
  const engine::Vec3 first = authored_grid_places_[0], second = authored_grid_places_[1];
  const int n1 = shown_slots(1);
  if (!wide || n1 == 0) {
    Grids[0]->set_position(first);
    Grids[1]->set_position(second);
    return;
  }
  auto world_width = [](engine::Object* g) {
    return g->rect().size_delta.x * std::abs(g->local_scale().x);
  };
  auto* layout = Grids[0]->get_component<engine::GridLayoutGroup>();
  const float gap =
      (layout ? std::max(0.0f, layout->spacing.x) : 30.0f) * std::abs(Grids[0]->local_scale().x);
  const float w0 = world_width(Grids[0]), w1 = world_width(Grids[1]);
  // One long row only where it gives the bigger bottles: the room the bars leave
  // decides (side columns can leave a landscape board narrow but tall).
  float aspect = static_cast<float>(runtime().screen_width()) / runtime().screen_height();
  if (const engine::Camera* camera = engine::Camera::main())
    if (const auto* framing = camera->object().get_component<engine::CameraFraming>())
      if (engine::Rect room; framing->area && engine::rest_rect_in_canvas(*framing->area, room) &&
                             room.width > 0 && room.height > 0)
        aspect = room.width / room.height;
  const float row_h = Grids[0]->rect().size_delta.y * std::abs(Grids[0]->local_scale().y);
  const float one_row = std::min(aspect / (w0 + gap + w1), 1 / row_h);
  const float two_rows =
      std::min(aspect / std::max(w0, w1), 1 / (std::abs(first.y - second.y) + row_h));
  if (two_rows >= one_row) {
    Grids[0]->set_position(first);
    Grids[1]->set_position(second);
    return;
  }
  const float left = first.x - (w0 + gap + w1) / 2;
  Grids[0]->set_position({left + w0 / 2, first.y, first.z});
  Grids[1]->set_position({left + w0 + gap + w1 / 2, first.y, second.z});
}

void LevelContainer::update() {
  // A turned screen lays the rows out again; the bottles' homes follow their slots.
  const int now = runtime().screen_width() > runtime().screen_height() ? 1 : 0;
  if (placed_for_ < 0 || now == placed_for_ || bottles_in_board_order().empty()) return;
  fit_grids();
  invoke(&LevelContainer::UpdateAllBottlesPositions, 0.1);
}

// A tap between two bottles still picks the nearer one: each bottle's tap area
// spans its slot and half the gaps beside it, which on a small phone is the
// difference between a slim glass and a finger-sized target.
void LevelContainer::widen_tap_areas() {
  for (engine::Object* g : Grids) {
    if (!g) continue;
    auto* layout = g->get_component<engine::GridLayoutGroup>();
    if (!layout) continue;
    const float pitch = layout->cell_size.x + std::max(0.0f, layout->spacing.x);
    for (int i = 0; i < g->child_count(); ++i) {
      engine::Object* place = g->child(i);
      if (place->child_count() == 0) continue;
      engine::Object* bottle = place->child(0);
      auto* box = bottle->get_component<engine::BoxCollider2D>();
      const float sx = std::abs(bottle->local_scale().x * place->local_scale().x);
      if (!box || sx <= 0) continue;
      if (authored_tap_width_ <= 0) authored_tap_width_ = box->size.x;
      box->size.x = std::max(authored_tap_width_, pitch / sx);
    }
  }
}

void LevelContainer::DuplicateSelectedBottles() {
  if (skin_templates_.empty()) {
    fail("the skin catalogue holds no skin");
    build_failed_ = true;
    return;
  }
  if (bottlevalue < 0 || bottlevalue >= static_cast<int>(skin_templates_.size())) {
    // A stored skin from another build, or an edited store: the board is still played, in
    // the first skin, as the shop equips it. The stored value is the shop's to correct.
    engine::log::warning("LevelContainer: the equipped skin " + std::to_string(bottlevalue) +
                         " is not in the skin catalogue; skin 0 is used");
    bottlevalue = 0;
  }
  const int counts[2] = {numberofbottlestoSpawnInFirstGrid, numberofbottlestoSpawnInSecondGrid};
  for (int grid = 0; grid < 2; ++grid) {
    if (grid == 1 && !(SpawnInMultipleGrids && counts[1] >= 1)) break;
    for (int i = 0; i < counts[grid]; ++i) {
      engine::Object* place = slot(grid, i);
      if (!place) {
        fail("grid " + std::to_string(grid) + " has no slot " + std::to_string(i));
        build_failed_ = true;
        return;
      }
      engine::Object* bottle = spawn_bottle_in(*place);
      if (!bottle) {
        build_failed_ = true;
        return;
      }
      assignbottleproperties(*bottle);
      ++bottleassigningvalue;
    }
  }
}

engine::Object* LevelContainer::slot(int grid, int index) const {
  if (grid < 0 || grid >= static_cast<int>(Grids.size()) || !Grids[grid]) return nullptr;
  if (index < 0 || index >= Grids[grid]->child_count()) return nullptr;
  return Grids[grid]->child(index);
}

// Does not check bottlevalue itself, so a caller must have tested it against skin_templates_
// first. A bottle that is returned is certain to have a Bottlecontroller, which
// assignbottleproperties and Addcube rely on when they dereference it unchecked.
engine::Object* LevelContainer::spawn_bottle_in(engine::Object& place) {
  engine::Object* bottle =
      runtime().instantiate(skin_templates_[static_cast<std::size_t>(bottlevalue)], &place);
  if (!bottle) return nullptr;
  bottle->set_name("Bottle");
  if (!bottle->get_component<Bottlecontroller>()) {
    fail("the skin template " + skin_templates_[static_cast<std::size_t>(bottlevalue)].name +
         " holds no Bottlecontroller");
    return nullptr;
  }
  return bottle;
}

void LevelContainer::assignbottleproperties(engine::Object& bottle) {
  Bottlecontroller& controller = *bottle.get_component<Bottlecontroller>();
  engine::Object* place = bottle.parent();
  if (place) bottle.set_position(place->position());
  controller.waterdropline = pour_stream;
  controller.set_board(this, bottleassigningvalue);
  animator_.add(controller);
  controller.show_as_built();
  if (place) place->set_active(true);
}

bool LevelContainer::Addcube() {
  const int n = TotalBottles();
  int grid = -1;
  int index = -1;
  if (!SpawnInMultipleGrids) {
    // A board built in one grid fills that grid first, then the second one.
    const int in_first = Grids.empty() || !Grids[0] ? 0 : shown_slots(0);
    if (in_first < kSlotsPerGrid) {
      grid = 0;
      index = in_first;
    } else if (n < kMaxBoardBottles) {
      grid = 1;
      index = n - kSlotsPerGrid;
    }
  } else if (n % 2 == 0) {
    if (n - n / 2 <= kSlotsPerGrid - 1) {
      grid = 0;
      index = n - n / 2;
    }
  } else if (n <= kMaxBoardBottles - 1) {
    grid = 1;
    index = n / 2;
  }

  engine::Object* place = grid >= 0 ? slot(grid, index) : nullptr;
  if (place && place->active_self()) {
    engine::log::warning("LevelContainer: the extra tube's slot already holds a bottle");
    place = nullptr;
  }
  // The tube is placed only when the session takes it too: a tube the session does not
  // hold could be tapped but never poured into, and the player would pay for it.
  if (place && board_session.size() >= puzzle::kMaxSessionBottles) {
    engine::log::warning("LevelContainer: the board session holds no more bottles");
    place = nullptr;
  }
  bool placed = false;
  if (place && bottlevalue >= 0 && bottlevalue < static_cast<int>(skin_templates_.size())) {
    if (engine::Object* bottle = spawn_bottle_in(*place)) {
      bottle->set_position(place->position());
      ++bottleassigningvalue;
      board_session.add_tube();
      place->set_active(true);
      Bottlecontroller* tube = bottle->get_component<Bottlecontroller>();
      tube->waterdropline = pour_stream;
      tube->set_board(this, board_session.size() - 1);
      animator_.add(*tube);
      placed = true;
    }
  }

  if (bottleassigningvalue >= kTightBoard) {
    for (engine::Object* g : Grids)
      if (g)
        if (auto* layout = g->get_component<engine::GridLayoutGroup>())
          layout->spacing = kTightSpacing;
  }
  fit_grids();
  invoke(&LevelContainer::UpdateAllBottlesPositions, 0.1);
  return placed;
}

int LevelContainer::shown_slots(int grid) const {
  int shown = 0;
  if (grid < static_cast<int>(Grids.size()) && Grids[grid])
    for (int i = 0; i < Grids[grid]->child_count(); ++i)
      if (Grids[grid]->child(i)->active_self()) ++shown;
  return shown;
}

// Lists the bottles grid by grid in slot order, taking the first child of each active slot. The
// hint searches in this order, so it also decides which move is found first.
std::vector<Bottlecontroller*> LevelContainer::bottles_in_board_order() const {
  std::vector<Bottlecontroller*> out;
  for (engine::Object* g : Grids) {
    if (!g) continue;
    for (int i = 0; i < g->child_count(); ++i) {
      engine::Object* place = g->child(i);
      if (!place->active_self() || place->child_count() == 0) continue;
      if (auto* bottle = place->child(0)->get_component<Bottlecontroller>()) out.push_back(bottle);
    }
  }
  return out;
}

const puzzle::BoardSession* LevelContainer::session() const {
  return build_failed_ || board_session.size() == 0 ? nullptr : &board_session;
}

bool LevelContainer::undo_last_pour() {
  if (!board_session.undo()) return false;
  animator_.show_session();
  return true;
}

bool LevelContainer::restore_session(const puzzle::BoardSession& saved) {
  // Only a settled board of this level with as many extra tubes as can be placed.
  puzzle::BoardSession first = saved;
  first.reset();
  puzzle::BoardSession fresh = board_session;
  fresh.reset();
  if (!saved.settled() || first.bottles() != fresh.bottles() || first.colors() != fresh.colors() ||
      first.filling() != fresh.filling())
    return false;
  for (int t = 0; t < saved.extra_tubes(); ++t) Addcube();
  if (board_session.size() != saved.size()) return false;
  board_session = saved;
  animator_.show_session();
  return true;
}

void LevelContainer::UpdateAllBottlesPositions() {
  for (Bottlecontroller* bottle : bottles_in_board_order()) bottle->SetOrginalPosition();
}

void LevelContainer::FillBottleAndCheckLevelComplete(const puzzle::LandResult& landed) {
  if (!landed.level_complete) return;
  if (SoundManager::instance) {
    SoundManager::instance->PlaylevelcompeleteSOund();
    SoundManager::instance->MakeVibaration();
  }
  if (GameManager::instance) GameManager::instance->MakeLevelComplete();
}

LevelContainer::ToolControl LevelContainer::control_of(Tool tool) const {
  if (tool == Tool::tube) return {tube_button, tube_lock_caption};
  if (tool == Tool::hint) return {hint_button, hint_lock_caption};
  return {};
}

// The tools of the table whose buttons wait while a pour is in flight.
void LevelContainer::disable_tool_buttons() {
  for (const ToolRow& row : kTools)
    if (engine::Button* button = control_of(row.tool).button; button && row.held_during_pour)
      button->interactable = false;
}

// ...and come back by the table's unlock rule: a locked one keeps its locked look.
void LevelContainer::restore_tool_buttons() {
  const int level = account_level();
  for (const ToolRow& row : kTools) {
    if (!row.held_during_pour || !tool_unlocked(row.tool, level)) continue;
    const ToolControl control = control_of(row.tool);
    if (control.button) control.button->interactable = tool_usable(row.tool, level);
    if (control.caption) control.caption->text.clear();
  }
}

bool LevelContainer::pour_in_sight() const {
  for (const Bottlecontroller* bottle : bottles_in_board_order())
    if (bottle->is_pouring() && bottle->object().active_in_hierarchy()) return true;
  return false;
}

int LevelContainer::pouring_bottles() const {
  int pouring = 0;
  for (const Bottlecontroller* bottle : bottles_in_board_order())
    if (bottle->is_pouring()) ++pouring;
  return pouring;
}

// --- The hint ---------------------------------------------------------------

void LevelContainer::OnHintClick() {
  Firstbottle = nullptr;
  SecondBottle = nullptr;
  bottlesinuse.clear();
  for (Bottlecontroller* bottle : bottles_in_board_order())
    bottlesinuse.push_back(&bottle->object());
  if (!pickbottletoswap()) return;

  Bottlecontroller& source = *Firstbottle->get_component<Bottlecontroller>();
  Bottlecontroller& target = *SecondBottle->get_component<Bottlecontroller>();
  source.otherbottlecontrollerref = &target;
  source.UpadteTopColorValues();
  target.UpadteTopColorValues();
  // The lifted bottle pours now; the player's next tap starts a new choice.
  if (GameManager::instance) GameManager::instance->forget_selection_of(source);
  animator_.pour(source, target);
}

bool LevelContainer::pickbottletoswap() {
  std::vector<int> order;
  for (engine::Object* bottle : bottlesinuse)
    order.push_back(bottle->get_component<Bottlecontroller>()->session_index);
  const std::optional<puzzle::Pour> hint = board_session.hint_pour(order);
  if (!hint) return false;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == hint->source) {
      Firstbottle = bottlesinuse[i];
      firstbottlevalueValue = static_cast<int>(i);
    }
    if (order[i] == hint->target) SecondBottle = bottlesinuse[i];
  }
  return Firstbottle && SecondBottle;
}

}  // namespace decant
