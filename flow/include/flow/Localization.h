// The settings panel's languages: the three first choices (English, Japanese, German)
// as authored buttons, and every language of the string table in a second panel. A
// choice is stored and shown on every text at once; until the player makes one, the
// game speaks the device's language (the start-up chooses it).
#pragma once

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/fields.h"

namespace engine {
class Image;
class Object;
class Text;
}  // namespace engine

namespace decant {

class Localization : public engine::Component {
 public:
  Localization();
  // Set when the screen loads if none is set.
  static Localization* instance;

  engine::Image* English = nullptr;
  engine::Image* Japan = nullptr;
  engine::Image* Germany = nullptr;
  // The mark of the button that opens the full list: on for a language beyond the three.
  engine::Image* Others = nullptr;
  engine::Sprite On{"toggle_on"};
  engine::Sprite Off{"toggle_off"};
  // Texts of the panel; they follow the language through their keys.
  std::vector<engine::Text*> InGameText;
  // The second panel and the object its language buttons are made in.
  engine::Object* LanguagePanel = nullptr;
  engine::Object* LanguageList = nullptr;
  engine::Sprite ChosenButton{"button_green"};
  engine::Sprite OtherButton{"button_blue"};

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;

  void OnSelectEnglish();
  void OnSelectJapan();
  void OnSelectGermany();
  // Speaks `code` (a language of the table) from now on, and remembers it.
  void Select(const std::string& code);
  void OpenLanguages();
  void CloseLanguages();

 private:
  void build_list();
  void show_choice();
  std::vector<std::pair<std::string, engine::Image*>> list_buttons_;
};

}  // namespace decant
