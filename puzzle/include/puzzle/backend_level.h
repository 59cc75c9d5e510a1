// The player's level as the backend confirms it, read by the board in one place.
// Until the backend component is on the screen the level reads 0, as before its
// first reply.
#pragma once

#include <functional>

namespace decant {

int backend_user_level();

// Replaces where the level comes from (the backend component when it starts, tests);
// an empty function restores the default of 0.
void set_backend_level_source(std::function<int()> source);

}  // namespace decant
