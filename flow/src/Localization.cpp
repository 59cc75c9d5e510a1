// The settings panel's title in English, Japanese or German.
#include "flow/Localization.h"

#include "engine/object.h"
#include "engine/image.h"
#include "engine/text.h"

namespace decant {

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
}

// Without this, the next menu load would keep talking to the destroyed panel.
void Localization::on_destroy() {
  if (instance == this) instance = nullptr;
}

void Localization::select(engine::Image* chosen, const char* title) {
  for (engine::Image* image : {English, Japan, Germany})
    if (image) image->sprite = image == chosen ? On : Off;
  if (!InGameText.empty() && InGameText[0]) InGameText[0]->text = title;
}

void Localization::OnSelectEnglish() {
  select(English, "SETTINGS");
}
void Localization::OnSelectJapan() {
  select(Japan, "設定");
}
void Localization::OnSelectGermany() {
  select(Germany, "Einstellungen");
}

}  // namespace decant
