// The level catalogue, loaded once per file for the whole process: the board of
// every gameplay load reads the same catalogue, and 1000 levels are not reparsed each time.
#pragma once

#include <string>

#include "puzzle/level_catalogue.h"

namespace decant {

// The catalogue in `path`, or nullptr after logging one error line naming the problem.
const puzzle::levelseditor* shared_level_catalogue(const std::string& path);

}  // namespace decant
