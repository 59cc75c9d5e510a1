// The preference keys that carry an index.
#include "shared/pref_keys.h"

namespace decant::keys {

std::string QuestCompleted(int index) {
  return "Quest" + std::to_string(index) + "Completed";
}

std::string Achievement(int index) {
  return "Achievement" + std::to_string(index);
}

}  // namespace decant::keys
