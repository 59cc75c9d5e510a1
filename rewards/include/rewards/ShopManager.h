// The shop's tab bar: one tab panel shown at a time, its tab button marked.
#pragma once

#include <vector>

#include "engine/component.h"
#include "engine/fields.h"

namespace decant {

class ShopManager : public engine::Component {
 public:
  ShopManager();
  std::vector<engine::Object*> shopspanel;
  std::vector<engine::Object*> Shoppanelclickbuttons;
  std::vector<engine::Sprite> selectedUnselected;  // 0: not selected, 1: selected

  void fields(engine::Fields& f) override;
  void awake() override;
  void Onshopbuttonclick(int value);
};

}  // namespace decant
