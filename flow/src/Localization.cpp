// The settings panel's texts in English, Japanese or German, and the stored choice.
#include "flow/Localization.h"

#include <iterator>
#include <string>

#include "engine/image.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/text.h"
#include "shared/pref_keys.h"

namespace decant {

// The texts of one language in the order of InGameText.
struct Localization::Language {
  const char* code;
  const char* texts[3];
};

namespace {

constexpr Localization::Language kEnglish{"en", {"SETTINGS", "Vibration", "Colour marks"}};
constexpr Localization::Language kJapanese{"ja", {"設定", "振動", "色の記号"}};
constexpr Localization::Language kGerman{"de", {"Einstellungen", "Vibration", "Farbsymbole"}};

}  // namespace

Localization* Localization::instance = nullptr;

void Localization::fields(engine::Fields& f) {
  f("English", English);
  f("Japan", Japan);
  f("Germany", Germany);
  f("On", On);
  f("Off", Off);
  f("InGameText", InGameText);
}

void Localization::awake() {
  if (!instance) instance = this;
  register_operation("OnSelectEnglish", [this] { OnSelectEnglish(); });
  register_operation("OnSelectJapan", [this] { OnSelectJapan(); });
  register_operation("OnSelectGermany", [this] { OnSelectGermany(); });
  // The authored panel is English; anything else the player chose before comes back.
  // An unknown code (from another version) keeps the authored texts.
  const std::string stored = engine::platform().prefs.get_string(keys::languagevalue, "");
  if (stored == kJapanese.code) select(Japan, kJapanese, false);
  if (stored == kGerman.code) select(Germany, kGerman, false);
}

// Without this, the next menu load would keep talking to the destroyed panel.
void Localization::on_destroy() {
  if (instance == this) instance = nullptr;
}

void Localization::select(engine::Image* chosen, const Language& language, bool store) {
  for (engine::Image* image : {English, Japan, Germany})
    if (image) image->sprite = image == chosen ? On : Off;
  for (size_t i = 0; i < InGameText.size() && i < std::size(language.texts); ++i)
    if (InGameText[i]) InGameText[i]->text = language.texts[i];
  if (store) engine::platform().prefs.set_string(keys::languagevalue, language.code);
}

void Localization::OnSelectEnglish() {
  select(English, kEnglish, true);
}
void Localization::OnSelectJapan() {
  select(Japan, kJapanese, true);
}
void Localization::OnSelectGermany() {
  select(Germany, kGerman, true);
}

}  // namespace decant
