// The holder of authored objects that survive screen loads.
#include "services/donotdestroyonload.h"

#include "engine/object.h"

namespace decant {

donotdestroyonload* donotdestroyonload::d = nullptr;

void donotdestroyonload::awake() {
  if (d && d != this) {
    // Each screen authors the object; only the first copy may live, or every
    // load would add another backend component.
    object().destroy();
    return;
  }
  d = this;
  object().keep_across_loads();
  // Children travel with their kept parent; marking one that is already kept
  // would lift it out of the tree, so only a child not yet kept is marked.
  for (const auto& child : object().children())
    if (!child->kept_across_loads()) child->keep_across_loads();
}

donotdestroyonload::~donotdestroyonload() {
  if (d == this) d = nullptr;
}

void donotdestroyonload::on_destroy() {
  if (d == this) d = nullptr;
}

}  // namespace decant
