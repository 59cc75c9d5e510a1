// The one table of the toolbar's tools and of what a rewarded advertisement is watched
// for. A tool's row says which backend level unlocks its button, whether the special
// level lets it be used, what a player has of it for free and what one advertisement
// adds; a purpose's row gives its name (the one screen files and the log use), who is
// paid when it has been watched, the tool whose stock it refills, and the log line of
// the payment. The advertising component, the tool buttons' disabling and restoring,
// and the log all read these rows, so a new tool or purpose is one row here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/platform/settings.h"
#include "shared/AdTypes.h"
#include "shared/pref_keys.h"

namespace decant {

enum class Tool { none, tube, hint, undo };

// Played with the tools of the rows that allow it, and skipped only with the special pass.
inline constexpr int kSpecialLevel = 500;

struct ToolRow {
  Tool tool;
  const char* name;
  const char* button;     // the toolbar button it goes with, under Canvas/ToolBar
  int first_level;        // the backend level from which its button leaves the locked look
  bool on_special_level;  // usable on the special level
  bool held_during_pour;  // its button waits while a pour is in flight (undo's control
                          // follows the board's own undo rule instead)
  int free_stock;         // a new player's stock (undo: per level)
  int per_advertisement;  // what one watched advertisement adds to the stock
  // Where the settings may say otherwise (data/settings.json); null: they do not.
  double engine::Settings::*free_stock_setting;
  double engine::Settings::*per_advertisement_setting;
};

inline constexpr ToolRow kTools[] = {
    {Tool::tube, "tube", "AddTubeButton", 11, false, true, pref_defaults::tubepref, 1, nullptr,
     nullptr},
    {Tool::hint, "hint", "HintButton", 26, false, true, pref_defaults::hintpref, 1, nullptr,
     nullptr},
    {Tool::undo, "undo", "UndoButton", 1, true, false, 5, 3, &engine::Settings::undo_free_per_level,
     &engine::Settings::undo_per_advertisement},
};

// Who takes a watched advertisement's reward.
enum class Payee {
  coins,       // the player's coins, through the backend's grant queue
  tool_stock,  // the stock of the row's tool, on the device
  component,   // a component of the screen that asked, through its reward hook
};

struct PurposeRow {
  AdTypes purpose;
  const char* name;  // screen files name it ("rewardadShow" with "Tube"); the log too
  Payee paid;
  Tool tool;             // the stock it refills (Payee::tool_stock), else Tool::none
  const char* paid_log;  // the log line of the payment; null: the payee writes its own
};

inline constexpr PurposeRow kRewardedPurposes[] = {
    {AdTypes::GameStart, "GameStart", Payee::coins, Tool::none, "Game Started"},
    {AdTypes::SurprisePopUp, "SurprisePopUp", Payee::coins, Tool::none, "surprise Claimed"},
    {AdTypes::Tube, "Tube", Payee::tool_stock, Tool::tube, "tube added"},
    {AdTypes::Hint, "Hint", Payee::tool_stock, Tool::hint, "hint added"},
    {AdTypes::DailyClaim, "DailyClaim", Payee::component, Tool::none, nullptr},
    {AdTypes::Spin, "Spin", Payee::component, Tool::none, "you spin the wheel"},
    {AdTypes::CollectFromLevel, "CollectFromLevel", Payee::component, Tool::none,
     "CollectFromLevel Claimed"},
    {AdTypes::SkipLevel, "SkipLevel", Payee::component, Tool::none, "Level Skipped"},
    {AdTypes::Undo, "Undo", Payee::tool_stock, Tool::undo, "undos added"},
};

inline constexpr std::size_t kPurposeCount = std::size(kRewardedPurposes);

// Every purpose has its row, at the index of its number, so a lookup is an index.
constexpr bool purposes_in_order() {
  for (std::size_t i = 0; i < kPurposeCount; ++i)
    if (static_cast<std::size_t>(kRewardedPurposes[i].purpose) != i) return false;
  return static_cast<std::size_t>(AdTypes::Undo) + 1 == kPurposeCount;
}
static_assert(purposes_in_order(), "one row per AdTypes value, in the enum's order");

constexpr bool tools_have_rows() {
  for (Tool t : {Tool::tube, Tool::hint, Tool::undo}) {
    bool found = false;
    for (const ToolRow& row : kTools) found = found || row.tool == t;
    if (!found) return false;
  }
  return true;
}
static_assert(tools_have_rows(), "every tool has its row");

constexpr const ToolRow& tool_row(Tool tool) {
  for (const ToolRow& row : kTools)
    if (row.tool == tool) return row;
  return kTools[0];  // unreachable: every tool has a row (checked above)
}

// Its row; nullptr for a number outside the enum (a corrupted value).
const PurposeRow* purpose_row(AdTypes purpose);
// The purpose's name for the log; "unknown" only for a number outside the enum.
const char* purpose_name(AdTypes purpose);
// A purpose by its name or its number, as screen files give it.
std::optional<AdTypes> purpose_from_text(std::string_view text);

// What the player has of the tool for free, and what one advertisement adds: the
// settings' figure where the row names one, else the row's own.
std::int32_t tool_free_stock(Tool tool);
std::int32_t tool_per_advertisement(Tool tool);

// Whether the tool's button leaves its locked look at this backend level, and whether
// it may then be used (the special level takes some tools away again).
bool tool_unlocked(Tool tool, int backend_level);
bool tool_usable(Tool tool, int backend_level);

// Adds to the tool's stock on the device (undo: on the level being played).
void add_to_tool_stock(Tool tool, std::int32_t amount);

}  // namespace decant
