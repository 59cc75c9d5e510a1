// Marks the level-complete (win) panel; the panel's logic lives in UIManager.
#pragma once

#include "engine/component.h"

namespace decant {

class GameWinController : public engine::Component {};

}  // namespace decant
