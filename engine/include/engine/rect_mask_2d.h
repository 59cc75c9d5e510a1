// Clips the interface below its object to that object's rectangle, for drawing
// and for taps, as a scroll view's viewport does for its content.
#pragma once

#include "engine/component.h"

namespace engine {

class RectMask2D : public Component {
 public:
  RectMask2D() { builtin_kind_ = BuiltinKind::mask; }
};

}  // namespace engine
