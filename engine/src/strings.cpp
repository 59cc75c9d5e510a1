// The string table, its plural rules and the language switch.
#include "engine/strings.h"

#include <algorithm>
#include <cctype>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/atomic_file.h"
#include "engine/runtime.h"
#include "engine/text.h"

namespace engine {

namespace {

// Loads one JSON table per language, keeps the current language and turns a key plus arguments
// into display text. A lookup tries the asked language and then English; a plain string is filled
// in directly, while an object is first narrowed to one plural form by the count in argument n.
// Tables must be loaded or added before lookups, since a key found in neither table comes back as
// its own name.
std::string_view base_language(std::string_view code) {
  return code.substr(0, code.find_first_of("-_"));
}

}  // namespace

// The integer rules of CLDR's plural data for the languages the game ships (and those
// sharing them); a language not listed has only "other", as Japanese does.
const char* plural_category(std::string_view language, long long n) {
  const std::string_view lang = base_language(language);
  const long long i = n < 0 ? -n : n;
  const long long mod10 = i % 10, mod100 = i % 100;
  // Zero is excluded because 0 % 1000000 is also 0; without that, Spanish would give "many" for 0
  // instead of "other".
  const bool millions = i != 0 && i % 1000000 == 0;
  if (lang == "en" || lang == "de" || lang == "nl" || lang == "sv" || lang == "tr")
    return i == 1 ? "one" : "other";
  if (lang == "es" || lang == "it") return i == 1 ? "one" : millions ? "many" : "other";
  if (lang == "fr" || lang == "pt") return i <= 1 ? "one" : millions ? "many" : "other";
  if (lang == "hi") return i <= 1 ? "one" : "other";
  if (lang == "ru" || lang == "uk") {
    // The teens are exceptions to the last-digit rule: 21 gives "one" and 22 "few", but 11 and 12
    // both give "many".
    if (mod10 == 1 && mod100 != 11) return "one";
    if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return "few";
    return "many";
  }
  if (lang == "ar") {
    if (i == 0) return "zero";
    if (i == 1) return "one";
    if (i == 2) return "two";
    // The last two digits decide from here, so 103 is "few" and 111 is "many", while 100 to 102
    // fall through to "other".
    if (mod100 >= 3 && mod100 <= 10) return "few";
    if (mod100 >= 11) return "many";
    return "other";
  }
  return "other";
}

// Probes plural_category with sample counts, so a new rule there needs a sample here that reaches
// it. The result is sorted without duplicates; Russian gives few, many, one, other.
std::vector<std::string> plural_categories(std::string_view language) {
  std::vector<std::string> out{"other"};
  // Every category the rules above can give turns up among these.
  for (long long n : {0LL, 1LL, 2LL, 3LL, 11LL, 100LL, 1000000LL}) {
    std::string c = plural_category(language, n);
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(std::move(c));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Builds the result in one pass over the pattern. Argument values are appended without being
// scanned again, so braces inside a value stay as they are.
std::string format_text(std::string_view pattern, const TextArgs& args) {
  std::string out;
  out.reserve(pattern.size());
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '{') {
      const std::size_t close = pattern.find('}', i);
      if (close != std::string_view::npos) {
        const std::string_view name = pattern.substr(i + 1, close - i - 1);
        auto it = std::find_if(args.begin(), args.end(),
                               [&](const TextArg& a) { return a.name == name; });
        if (it != args.end()) {
          out += it->value;
          i = close + 1;
          continue;
        }
      }
    }
    // A brace with no closing partner or no matching argument is copied as a plain character and
    // scanning resumes right after it: with only n given, "{a {n}" keeps its first brace and still
    // fills in n.
    out += pattern[i++];
  }
  return out;
}

std::vector<std::string> text_argument_names(std::string_view pattern) {
  std::vector<std::string> names;
  // Resumes just after the opening brace, as format_text does when a name is unknown, so "{a {n}"
  // yields both "a {n" and "n".
  for (std::size_t i = pattern.find('{'); i != std::string_view::npos;
       i = pattern.find('{', i + 1)) {
    const std::size_t close = pattern.find('}', i);
    if (close == std::string_view::npos) break;
    names.emplace_back(pattern.substr(i + 1, close - i - 1));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Status Strings::load_dir(const std::filesystem::path& dir) {
  const auto list_text = read_whole_file(dir / "languages.json");
  if (!list_text)
    return Status::failure("strings: cannot read " + (dir / "languages.json").string());
  const nlohmann::json list = nlohmann::json::parse(*list_text, nullptr, false);
  if (!list.is_array()) return Status::failure("strings: languages.json is not a list");
  // The old tables go only once the list has parsed as an array; a failure further down leaves the
  // languages added up to then.
  clear();
  for (const nlohmann::json& entry : list) {
    if (!entry.is_object() || !entry.contains("code") || !entry["code"].is_string())
      return Status::failure("strings: a language in languages.json has no code");
    LanguageInfo info;
    info.code = entry["code"].get<std::string>();
    info.name = entry.value("name", info.code);
    info.rtl = entry.value("rtl", false);
    const std::filesystem::path file = dir / (info.code + ".json");
    const auto text = read_whole_file(file);
    if (!text) return Status::failure("strings: cannot read " + file.string());
    nlohmann::json table = nlohmann::json::parse(*text, nullptr, false);
    if (!table.is_object()) return Status::failure("strings: " + file.string() + " is not JSON");
    add(std::move(info), table);
  }
  if (!find("en")) return Status::failure("strings: no English table");
  return Status::ok();
}

void Strings::add(LanguageInfo info, const nlohmann::json& table) {
  tables_[info.code] = table;
  auto it = std::find_if(languages_.begin(), languages_.end(),
                         [&](const LanguageInfo& l) { return l.code == info.code; });
  if (it != languages_.end())
    *it = std::move(info);
  else
    languages_.push_back(std::move(info));
}

// Also puts the current language back to English, so after load_dir a caller who wants another one
// has to set it again.
void Strings::clear() {
  languages_.clear();
  tables_.clear();
  current_ = "en";
}

const LanguageInfo* Strings::find(std::string_view code) const {
  auto it = std::find_if(languages_.begin(), languages_.end(),
                         [&](const LanguageInfo& l) { return l.code == code; });
  return it == languages_.end() ? nullptr : &*it;
}

const nlohmann::json* Strings::table(std::string_view code) const {
  auto it = tables_.find(code);
  return it == tables_.end() ? nullptr : &it->second;
}

// Takes the locales in order and returns the first whose language has a table, passing over those
// without one. For "zh_TW.UTF-8" the encoding is cut, the parts become "zh" and "tw", and the
// candidate is "zh-Hant".
std::string Strings::match(const std::vector<std::string>& locales) const {
  for (const std::string& raw : locales) {
    // "pt_BR.UTF-8@euro" → "pt", "BR"
    std::string locale = raw.substr(0, raw.find_first_of(".@"));
    std::replace(locale.begin(), locale.end(), '_', '-');
    std::string lang(base_language(locale));
    std::transform(lang.begin(), lang.end(), lang.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lang.empty() || lang == "c" || lang == "posix") continue;
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= locale.size();) {
      const std::size_t dash = std::min(locale.find('-', start), locale.size());
      std::string part = locale.substr(start, dash - start);
      std::transform(part.begin(), part.end(), part.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      parts.push_back(std::move(part));
      start = dash + 1;
    }
    auto has_part = [&](std::string_view p) {
      return std::find(parts.begin() + 1, parts.end(), p) != parts.end();
    };
    std::string candidate = lang;
    if (lang == "zh") {
      // Script first; without one, the regions that write traditional characters.
      const bool traditional =
          has_part("hant") ||
          (!has_part("hans") && (has_part("tw") || has_part("hk") || has_part("mo")));
      candidate = traditional ? "zh-Hant" : "zh-Hans";
    } else if (lang == "pt") {
      candidate = "pt-BR";
    } else if (lang == "in") {
      candidate = "id";  // the old code Java and some devices still report
    }
    if (find(candidate)) return candidate;
  }
  return "en";
}

bool Strings::set_language(std::string_view code) {
  if (!find(code)) return false;
  if (current_ == code) return true;
  current_ = std::string(code);
  return true;
}

bool Strings::rtl() const {
  const LanguageInfo* info = find(current_);
  return info && info->rtl;
}

bool Strings::has(std::string_view key) const {
  const nlohmann::json* en = table("en");
  return en && en->contains(key);
}

std::string Strings::get(std::string_view key, const TextArgs& args) const {
  return get_in(current_, key, args);
}

std::string Strings::get_in(std::string_view language, std::string_view key,
                            const TextArgs& args) const {
  const nlohmann::json* entry = nullptr;
  std::string_view entry_language = language;
  for (std::string_view code : {language, std::string_view("en")}) {
    const nlohmann::json* t = table(code);
    if (!t) continue;
    auto it = t->find(key);
    if (it != t->end()) {
      entry = &*it;
      // The plural rules must follow the table the entry came from: when Russian falls back to an
      // English entry, 21 has to pick "other", not "one".
      entry_language = code;
      break;
    }
  }
  if (!entry) return std::string(key);
  if (entry->is_string()) return format_text(entry->get_ref<const std::string&>(), args);
  if (entry->is_object()) {
    long long n = 0;
    for (const TextArg& arg : args) {
      if (arg.name != "n") continue;
      // stoll reads a leading number, so "1.5" counts as 1; text without one, or a value out of
      // range, throws and counts as 0. With no n at all the count is 0 too.
      try {
        n = std::stoll(arg.value);
      } catch (...) {
        n = 0;
      }
    }
    const char* category = plural_category(entry_language, n);
    const nlohmann::json& forms = *entry;
    for (const char* c : {category, "other"}) {
      auto it = forms.find(c);
      if (it != forms.end() && it->is_string())
        return format_text(it->get_ref<const std::string&>(), args);
    }
  }
  return std::string(key);
}

Strings& strings() {
  static Strings table;
  return table;
}

bool apply_language(std::string_view code) {
  // Compared before set_language changes the current code, or the two would always be equal on
  // success and changed would never be emitted.
  const bool same = strings().language() == code;
  if (!strings().set_language(code)) return false;
  // Texts are refreshed even when the code is unchanged, which picks up reloaded tables, and
  // before changed is emitted, so listeners find them already translated.
  if (Runtime* runtime = Runtime::current()) {
    runtime->for_each_object([](Object& o) {
      for (Text* t : o.get_components<Text>()) t->refresh_language();
    });
  }
  if (!same) strings().changed.emit();
  return true;
}

}  // namespace engine
