// The settings panel's three languages: its title and the captions listed after it
// in InGameText change with the choice, which is stored so that it outlives the
// menu and the game.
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
  struct Language;  // one language's texts, in the order of InGameText
  // Set when the screen loads if none is set.
  static Localization* instance;

  engine::Image* English = nullptr;
  engine::Image* Japan = nullptr;
  engine::Image* Germany = nullptr;
  engine::Sprite On{"toggle_on"};
  engine::Sprite Off{"toggle_off"};
  // [0] the settings panel's title, [1] the vibration switch's caption
  std::vector<engine::Text*> InGameText;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;

  void OnSelectEnglish();
  void OnSelectJapan();
  void OnSelectGermany();

 private:
  void select(engine::Image* chosen, const Language& language, bool store);
};

}  // namespace decant
