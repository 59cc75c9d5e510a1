// The language choice of the settings panel and its list of every language.
#include "flow/Localization.h"

#include <algorithm>

#include "engine/button.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "engine/strings.h"
#include "engine/text.h"
#include "shared/SoundManager.h"
#include "shared/pref_keys.h"

namespace decant {

namespace {

// The list's buttons, three to a row, in the list object's rectangle.
constexpr int kColumns = 3, kLandscapeColumns = 5;
// With the gap, cells repeat every 270 across and every 150 down; show_choice works out all
// positions from these sums.
constexpr float kButtonWidth = 250, kButtonHeight = 130, kGap = 20;

}  // namespace

// The first component to wake holds this pointer. SettingsController reads it at each tap and
// expects null on a screen without a language component.
Localization* Localization::instance = nullptr;

void Localization::fields(engine::Fields& f) {
  f("English", English);
  f("Japan", Japan);
  f("Germany", Germany);
  f("Others", Others);
  f("On", On);
  f("Off", Off);
  f("InGameText", InGameText);
  f("LanguagePanel", LanguagePanel);
  f("LanguageList", LanguageList);
  f("ChosenButton", ChosenButton);
  f("OtherButton", OtherButton);
}

Localization::Localization() {
  register_operation("OnSelectEnglish", [this] { OnSelectEnglish(); });
  register_operation("OnSelectJapan", [this] { OnSelectJapan(); });
  register_operation("OnSelectGermany", [this] { OnSelectGermany(); });
  register_operation("OpenLanguages", [this] { OpenLanguages(); });
  register_operation("CloseLanguages", [this] { CloseLanguages(); });
}

void Localization::awake() {
  if (!instance) instance = this;
  // The order matters: show_choice marks and places the buttons that build_list has just recorded,
  // and without them it could only set the four switch images.
  build_list();
  if (LanguagePanel) LanguagePanel->set_active(false);
  show_choice();
}

// Without this, the next menu load would keep talking to the destroyed panel.
void Localization::on_destroy() {
  if (instance == this) instance = nullptr;
}

void Localization::build_list() {
  // Without a list object no buttons are made, and list_buttons_ stays empty; the fixed language
  // buttons still work.
  if (!LanguageList) return;
  engine::Runtime& rt = runtime();
  const auto& languages = engine::strings().languages();
  for (std::size_t i = 0; i < languages.size(); ++i) {
    const engine::LanguageInfo& language = languages[i];
    engine::Object* button = rt.create_object(language.code, LanguageList);
    button->rect().enabled = true;
    button->set_size({kButtonWidth, kButtonHeight});
    auto* image = button->add_component<engine::Image>();
    image->sprite = OtherButton;
    auto* tap = button->add_component<engine::Button>();
    // Each listener keeps its own copy of the code, so it does not depend on the loop's variables
    // when the tap comes later.
    const std::string code = language.code;
    tap->add_listener([this, code] {
      if (SoundManager::instance) SoundManager::instance->PlayButtonClickSound();
      Select(code);
      CloseLanguages();
    });
    engine::Object* label = rt.create_object("Text", button);
    label->rect().enabled = true;
    // The label is 226 by 100, smaller than its button, which keeps the name clear of the edges.
    label->set_size({kButtonWidth - 24, kButtonHeight - 30});
    auto* text = label->add_component<engine::Text>();
    // Each language is named in itself, so a player lost in another one finds theirs.
    text->text = language.name;
    text->font_size = 40;
    text->color = engine::Color::white();
    // Entries are kept in the string table's order, because show_choice turns an entry's index
    // into its row and column.
    list_buttons_.emplace_back(code, image);
  }
}

// Redraws everything that depends on the current language: the four switch images, the chosen
// button's sprite and the place of each list button. It runs at start and after every successful
// Select, since a new language can also reverse the reading direction.
void Localization::show_choice() {
  const std::string& current = engine::strings().language();
  auto mark = [&](engine::Image* image, bool on) {
    if (image) image->sprite = on ? On : Off;
  };
  mark(English, current == "en");
  mark(Japan, current == "ja");
  mark(Germany, current == "de");
  // Lights up for any language without a switch of its own, so exactly one of the four conditions
  // holds.
  mark(Others, current != "en" && current != "ja" && current != "de");
  // The list reads in the language's direction: from the top right in Arabic. A screen
  // held on its side has the width for more columns and the height for fewer rows.
  const int columns =
      runtime().screen_width() > runtime().screen_height() ? kLandscapeColumns : kColumns;
  // Rounds up so that a part-filled last row counts: 7 languages in 3 columns give (7 + 2) / 3 = 3
  // rows.
  const int rows = (static_cast<int>(list_buttons_.size()) + columns - 1) / columns;
  // Centres the rows on the list's origin. For 3 rows the top is 2 * 150 / 2 = 150, and the rows
  // lie at 150, 0 and -150.
  const float top = (rows - 1) * (kButtonHeight + kGap) / 2;
  const float side = engine::strings().rtl() ? -1.0f : 1.0f;
  for (std::size_t i = 0; i < list_buttons_.size(); ++i) {
    auto& [code, image] = list_buttons_[i];
    if (!image) continue;
    image->sprite = code == current ? ChosenButton : OtherButton;
    // Entry 5 of a three-column list falls in row 1, column 2. Its horizontal position is (2 - 1)
    // * 270 = 270, or -270 when the language reads from the right.
    const int row = static_cast<int>(i) / columns, column = static_cast<int>(i) % columns;
    image->object().set_anchored_position(
        {side * (column - (columns - 1) / 2.0f) * (kButtonWidth + kGap),
         top - row * (kButtonHeight + kGap)});
  }
}

void Localization::Select(const std::string& code) {
  // The language is applied before it is stored, so a code the string table lacks changes neither
  // the saved preference nor the marks.
  if (!engine::apply_language(code)) {
    engine::log::warning("settings: no language \"" + code + "\" in the string table");
    return;
  }
  engine::platform().prefs.set_string(keys::languagevalue, code);
  show_choice();
}

void Localization::OnSelectEnglish() {
  Select("en");
}
void Localization::OnSelectJapan() {
  Select("ja");
}
void Localization::OnSelectGermany() {
  Select("de");
}

void Localization::OpenLanguages() {
  if (LanguagePanel) LanguagePanel->set_active(true);
}

void Localization::CloseLanguages() {
  if (LanguagePanel) LanguagePanel->set_active(false);
}

}  // namespace decant
