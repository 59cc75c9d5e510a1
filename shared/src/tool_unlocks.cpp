// The tool-unlock rule by backend level.
#include "shared/tool_unlocks.h"

namespace decant {

ToolUnlocks tool_unlocks(int backend_level) {
  ToolUnlocks unlocks;
  unlocks.tube = backend_level >= kFirstTubeLevel;
  unlocks.hint = backend_level >= kFirstHintLevel;
  unlocks.special = backend_level == kSpecialLevel;
  return unlocks;
}

}  // namespace decant
