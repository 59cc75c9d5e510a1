// The skin catalogue: the bottle skin templates, indexed by the equipped-skin
// preference. It is itself a template, so every screen that shows skins reads one list.
#pragma once

#include <vector>

#include "engine/component.h"
#include "engine/fields.h"

namespace decant {

class BottleEditor : public engine::Component {
 public:
  std::vector<engine::TemplateRef> Bottles;

  void fields(engine::Fields& f) override { f("Bottles", Bottles); }
};

}  // namespace decant
