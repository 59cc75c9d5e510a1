// Interface images.
#include "engine/image.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/log.h"
#include "runtime_impl.h"

namespace engine {

// Hands each member to the visitor next to a string key; what happens to the pair is the visitor's
// business.
void Image::fields(Fields& f) {
  f("sprite", sprite);
  f("color", color);
  f("raycast_target", raycast_target);
  f("preserve_aspect", preserve_aspect);
  f("fill_amount", fill_amount);
}

}  // namespace engine
