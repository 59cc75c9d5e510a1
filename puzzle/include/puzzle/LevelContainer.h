// The board of the gameplay screen: builds the level's bottles into one or two grids,
// adds the extra tube, keeps home positions current, and holds the board session, the
// board's only state, with the animator that plays its pours. The filled count, the
// level's target and the hint are the session's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/fields.h"
#include "puzzle/board_animator.h"
#include "puzzle/board_session.h"
#include "puzzle/level_catalogue.h"
#include "shared/board_tools.h"
#include "shared/tools_and_purposes.h"

namespace engine {
class Button;
class LineRenderer;
class Object;
class Text;
}  // namespace engine

namespace decant {

class Bottlecontroller;

class LevelContainer : public engine::Component, public BoardTools {
 public:
  LevelContainer();
  static constexpr int kSlotsPerGrid = 8;

  static LevelContainer* instance;

  // The level catalogue, loaded from `catalogue_file` (relative to the data folder).
  const puzzle::levelseditor* leveldata = nullptr;
  // The skin catalogue: a template holding a BottleEditor.
  engine::TemplateRef Bottledata;
  std::vector<engine::Object*> Grids;
  engine::LineRenderer* pour_stream = nullptr;
  // The level's target of filled bottles, and the bottles filled so far (the session's).
  int TotalFillingBottles() const { return board_session.filling(); }
  int CurrentfilledBottles() const { return board_session.filled_count(); }
  int levelvalue = 0;
  int bottlevalue = 0;
  int numberofbottlestoSpawnInFirstGrid = 0;
  int numberofbottlestoSpawnInSecondGrid = 0;
  bool SpawnInMultipleGrids = false;
  int bottleassigningvalue = 0;
  // Bottles on the board, extra tubes included (the session's).
  int TotalBottles() const { return board_session.size(); }
  // The last hint: the bottles in board order, the pair the session's hint found in
  // them and the pouring bottle's place in that list.
  std::vector<engine::Object*> bottlesinuse;
  engine::Object* Firstbottle = nullptr;
  engine::Object* SecondBottle = nullptr;
  int firstbottlevalueValue = 0;

  // The tool buttons a pour switches off at begin and restores by level at home,
  // with their lock captions. The gameplay screen's controller reads the same objects.
  engine::Button* hint_button = nullptr;
  engine::Button* tube_button = nullptr;
  engine::Text* hint_lock_caption = nullptr;
  engine::Text* tube_lock_caption = nullptr;
  std::string catalogue_file = "levels/levels.json";

  // The board's truth: every bottle's layers, the pours in flight, the filled count, the
  // undo record and the extra tubes. The bottles show what it holds.
  puzzle::BoardSession board_session;
  BoardAnimator& animator() { return animator_; }
  const BoardAnimator& animator() const { return animator_; }

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;

  bool Addcube() override;
  void UpdateAllBottlesPositions();
  // A landing filled a bottle: the level is complete when the landing completed it.
  void FillBottleAndCheckLevelComplete(const puzzle::LandResult& landed);
  void OnHintClick() override;

  // The board in board order: grid 0's shown slots, then grid 1's.
  std::vector<Bottlecontroller*> bottles_in_board_order() const;
  // Called by a pour at begin and when a pour reaches home.
  void disable_tool_buttons();
  void restore_tool_buttons() override;
  // A tool's toolbar button and its lock caption, where this board holds them.
  struct ToolControl {
    engine::Button* button = nullptr;
    engine::Text* caption = nullptr;
  };
  ToolControl control_of(Tool tool) const;
  int pouring_bottles() const override;
  bool pour_in_sight() const override;
  // Puts back the layers of the last landed pour (see BoardSession::undo) and shows
  // the board again; false, and nothing changed, when undo is refused.
  bool undo_last_pour() override;
  // Replaces the board with a saved one of the same level (resume) and shows it.
  bool restore_session(const puzzle::BoardSession& saved) override;
  // The level number the board plays (the special level's own number, not its board's).
  int played_level() const override { return played_level_; }
  const puzzle::BoardSession* session() const override;
  // The build stopped on an authoring error (logged); the board stays empty.
  bool build_failed() const { return build_failed_; }

 private:
  void CreateLevel();
  void SpawnBottles();
  void DuplicateSelectedBottles();
  void assignbottleproperties(engine::Object& bottle);
  // Asks the session for the first allowed pair in board order (bottlesinuse).
  bool pickbottletoswap();

  engine::Object* slot(int grid, int index) const;
  engine::Object* spawn_bottle_in(engine::Object& slot);
  void load_skins();
  int shown_slots(int grid) const;
  void fit_grids();
  void widen_tap_areas();
  void place_rows();
  void update() override;

  BoardAnimator animator_{*this};
  std::vector<engine::TemplateRef> skin_templates_;
  bool build_failed_ = false;
  int played_level_ = 0;
  float authored_tap_width_ = 0;  // the skin's own tap-area width, before widening
  // The grids' authored places (one row above the other) and the screen shape the
  // rows were last placed for: side by side while the screen is wider than tall.
  std::vector<engine::Vec3> authored_grid_places_;
  int placed_for_ = -1;  // 0 portrait, 1 landscape
};

}  // namespace decant
