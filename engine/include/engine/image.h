// An interface picture (or plain rectangle when it has no sprite).
#pragma once

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

class Image : public Component {
 public:
  Image() { builtin_kind_ = BuiltinKind::image; }
  Sprite sprite;
  Color color = Color::white();
  bool raycast_target = true;  // takes taps, so it can block what lies below
  bool preserve_aspect = false;
  float fill_amount = 1;  // 0..1, horizontal fill from the left

  void fields(Fields& f) override;
};

}  // namespace engine
