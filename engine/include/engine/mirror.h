// Rows whose order a right-to-left reader reverses: while the language is written right
// to left, the object's direct children stand mirrored about its centre (a caption
// beside its switch changes sides, a row of choices reads from the right). Only where
// the children stand moves; the pictures themselves are not flipped.
#pragma once

#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

class Object;

class MirrorInRtl : public Component {
 public:
  void on_enable() override;
  void late_update() override;
  // Puts the children where the current language wants them.
  void apply();

 private:
  struct Placed {
    Object* child;
    Vec2 position;  // as last written here
  };
  bool mirrored_ = false;
  std::vector<Placed> placed_;
};

}  // namespace engine
