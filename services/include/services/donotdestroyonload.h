// Holder of an authored object that outlives screen loads (the backend
// component's object): the first one keeps its object, a later copy removes its own.
#pragma once

#include "engine/component.h"

namespace decant {

class donotdestroyonload : public engine::Component {
 public:
  static donotdestroyonload* d;

  ~donotdestroyonload() override;
  void awake() override;
  void on_destroy() override;
};

}  // namespace decant
