// The player's language: every text the player reads comes from one table of keys per
// language (data/strings/CODE.json, the languages listed in data/strings/languages.json).
//
// An entry is a text with named arguments ("Level {n}") or, for a counted thing, an
// object of CLDR plural categories ({"one": "{n} coin", "other": "{n} coins"}) chosen
// by the argument `n` under the language's own rules. A key the language lacks falls
// back to English, and a key no language has shows as itself, so a gap is visible and
// never empty.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/fields.h"
#include "engine/result.h"
#include "engine/signal.h"

namespace engine {

struct LanguageInfo {
  std::string code;  // as stored in the preferences: "en", "ja", "pt-BR", "zh-Hans", …
  std::string name;  // in the language itself, for the settings panel
  bool rtl = false;  // written right to left: panels mirror
};

// A named argument of a text, as text ("n" → "3"); screen files give them as
// "args": [{"name": "n", "value": "26"}].
struct TextArg {
  std::string name;
  std::string value;
  void fields(Fields& f) {
    f("name", name);
    f("value", value);
  }
  friend bool operator==(const TextArg&, const TextArg&) = default;
};
using TextArgs = std::vector<TextArg>;

// The CLDR plural category of the integer `n` in `language` ("zero", "one", "two",
// "few", "many" or "other").
const char* plural_category(std::string_view language, long long n);
// The categories the language's rules give some integer (always with "other").
std::vector<std::string> plural_categories(std::string_view language);

// "{name}" in `pattern` replaced by the argument's value; an unknown name stays as written.
std::string format_text(std::string_view pattern, const TextArgs& args);
// The argument names a pattern uses, sorted, without repeats.
std::vector<std::string> text_argument_names(std::string_view pattern);

class Strings {
 public:
  // Reads languages.json and each language's table from `dir`.
  Status load_dir(const std::filesystem::path& dir);
  // Adds (or replaces) one language's table; tests and the loader.
  void add(LanguageInfo info, const nlohmann::json& table);
  void clear();

  const std::vector<LanguageInfo>& languages() const { return languages_; }
  const LanguageInfo* find(std::string_view code) const;
  const nlohmann::json* table(std::string_view code) const;

  // The supported language closest to the first of `locales` that has one: "pt_BR.UTF-8",
  // "de-DE", "zh-TW" and "zh_HK" are understood; none matches: "en".
  std::string match(const std::vector<std::string>& locales) const;

  // Switches the language (unknown codes are refused); apply_language also refreshes
  // the texts on screen and tells `changed`.
  bool set_language(std::string_view code);
  const std::string& language() const { return current_; }
  bool rtl() const;

  std::string get(std::string_view key, const TextArgs& args = {}) const;
  std::string get_in(std::string_view language, std::string_view key,
                     const TextArgs& args = {}) const;
  bool has(std::string_view key) const;

  // After every apply_language that changed the language, once the keyed texts show it:
  // for texts a component composes itself.
  Signal<> changed;

 private:
  std::vector<LanguageInfo> languages_;
  std::map<std::string, nlohmann::json, std::less<>> tables_;
  std::string current_ = "en";
};

// The game's table (one per process; the host loads it).
Strings& strings();
inline std::string tr(std::string_view key, const TextArgs& args = {}) {
  return strings().get(key, args);
}

// Changes the language and puts it on every keyed text of the current runtime at once.
bool apply_language(std::string_view code);

}  // namespace engine
