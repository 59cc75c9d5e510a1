// The player's level as the backend confirms it (PlayfabManager.userLevel), read by
// the board in one place. Without a live backend component the level reads 0, as
// before the backend's first reply.
#pragma once

#include <functional>

namespace decant {

int backend_user_level();

// Replaces where the level comes from (tests); an empty function restores the
// backend component's mirror.
void set_backend_level_source(std::function<int()> source);

}  // namespace decant
