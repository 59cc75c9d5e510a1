// The tool-unlock rule by backend level, and the lookups of the tool and purpose table.
#include "shared/tool_unlocks.h"

#include <charconv>

#include "engine/platform/platform.h"
#include "shared/prefmanager.h"

namespace decant {

// special holds on exactly one level, while tube and hint stay unlocked from their first level on.
ToolUnlocks tool_unlocks(int backend_level) {
  ToolUnlocks unlocks;
  unlocks.tube = tool_unlocked(Tool::tube, backend_level);
  unlocks.hint = tool_unlocked(Tool::hint, backend_level);
  unlocks.special = backend_level == kSpecialLevel;
  return unlocks;
}

const PurposeRow* purpose_row(AdTypes purpose) {
  // A negative value turns into a huge unsigned one, so the single comparison rejects values on
  // both sides. The purpose's value is its row number, so the table must keep the order of the
  // enumeration.
  const auto i = static_cast<std::size_t>(purpose);
  return i < kPurposeCount ? &kRewardedPurposes[i] : nullptr;
}

const char* purpose_name(AdTypes purpose) {
  const PurposeRow* row = purpose_row(purpose);
  return row ? row->name : "unknown";
}

// Accepts a row's exact name or its number. The whole text must be digits: "0" gives the first
// row, while "0x", "-1" and an empty text give nothing.
std::optional<AdTypes> purpose_from_text(std::string_view text) {
  for (const PurposeRow& row : kRewardedPurposes)
    if (text == row.name) return row.purpose;
  std::size_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc() && end == text.data() + text.size() && !text.empty() &&
      number < kPurposeCount)
    return kRewardedPurposes[number].purpose;
  return std::nullopt;
}

namespace {
// A row without a setting of its own uses the number in the table. Settings are doubles and lose
// their fraction here: 2.9 gives 2.
std::int32_t setting_or(double engine::Settings::*setting, int fallback) {
  if (!setting) return fallback;
  return static_cast<std::int32_t>(engine::platform().settings.*setting);
}
}  // namespace

std::int32_t tool_free_stock(Tool tool) {
  const ToolRow& row = tool_row(tool);
  return setting_or(row.free_stock_setting, row.free_stock);
}

std::int32_t tool_per_advertisement(Tool tool) {
  const ToolRow& row = tool_row(tool);
  return setting_or(row.per_advertisement_setting, row.per_advertisement);
}

bool tool_unlocked(Tool tool, int backend_level) {
  // Tool::none is ruled out first, so no row is looked up for it.
  return tool != Tool::none && backend_level >= tool_row(tool).first_level;
}

// Being unlocked is not enough on the special level, where the tool's row must also allow it.
bool tool_usable(Tool tool, int backend_level) {
  return tool_unlocked(tool, backend_level) &&
         (backend_level != kSpecialLevel || tool_row(tool).on_special_level);
}

void add_to_tool_stock(Tool tool, std::int32_t amount) {
  switch (tool) {
    case Tool::tube:
      prefmanager::IncreaseTubeBy(amount);
      break;
    case Tool::hint:
      prefmanager::IncreaseHintBy(amount);
      break;
    case Tool::undo:
      // Undos go into the stock of the level stored last, while tubes and hints last across
      // levels.
      prefmanager::IncreaseUndoBy(amount);
      break;
    case Tool::none:
      break;
  }
}

}  // namespace decant
