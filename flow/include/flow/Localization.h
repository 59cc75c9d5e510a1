// The settings panel's three languages. Only its title changes, and the choice is
// not stored: each menu load shows the authored title again.
#pragma once

#include <vector>

#include "engine/component.h"
#include "engine/fields.h"

namespace engine {
class Image;
class Text;
}  // namespace engine

namespace decant {

class Localization : public engine::Component {
 public:
  // Set when the screen loads if none is set.
  static Localization* instance;

  engine::Image* English = nullptr;
  engine::Image* Japan = nullptr;
  engine::Image* Germany = nullptr;
  engine::Sprite On{"toggle_on"};
  engine::Sprite Off{"toggle_off"};
  std::vector<engine::Text*> InGameText;  // [0] is the settings panel's title

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;

  void OnSelectEnglish();
  void OnSelectJapan();
  void OnSelectGermany();

 private:
  void select(engine::Image* chosen, const char* title);
};

}  // namespace decant
