// The game's sound clips: each is a function that synthesises one clip.
#pragma once

#include <vector>

#include "synth.h"

namespace sound {

struct Clip {
  const char* name;  // file name without .wav; the game's clip names
  const char* role;
  bool loop;
  Buffer (*make)();
};

const std::vector<Clip>& all_clips();
Buffer make_music();

}  // namespace sound
