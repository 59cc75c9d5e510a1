// Loading and checking the settings file. One table describes every setting (its place
// in the file, its type, its shape and whether it is secret) and drives loading,
// printing and lookup, so a new setting is one line here.
#include "engine/platform/settings.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <variant>

#include "engine/log.h"
#include "engine/platform/atomic_file.h"

namespace engine {
namespace {

// Reads a JSON settings text into a Settings object and prints it back, with both directions
// walking the `entries` table. parse_settings first parses the text, then rejects keys the table
// does not describe, then fills one field per entry and checks it; the first problem ends the work
// and comes back as a message instead of settings. load_settings_file puts the reading of the file
// in front of that. The listing methods go through text_of, which masks secrets. Shape names the
// formats that shape_problem can check.
enum class Shape {
  any,
  hex16,         // ad units
  sdk_key86,     // mediation account key
  caps32,        // first attribution key
  web_address,   // http:// or https://
  http_address,  // plain http:// only
  ads_provider,
  attribution_provider,
};

using Member = std::variant<std::string Settings::*, double Settings::*, bool Settings::*>;

// Binds a dotted path to a Settings field by member pointer. The alternative held by `member` also
// decides which JSON type parse_settings accepts and how text_of prints the value, so no separate
// type tag has to agree with it.
struct Entry {
  const char* name;  // dotted path in the file
  Member member;
  // Consulted for text fields only: the number and boolean branches of parse_settings do not call
  // shape_problem.
  Shape shape;
  bool secret;
};

// The order shows outside: names() and describe() list in it, and of several bad values
// parse_settings reports the first in this order, not in file order.
const Entry entries[] = {
    {"application_id", &Settings::application_id, Shape::any, false},
    {"backend.title_id", &Settings::backend_title_id, Shape::any, false},
    {"backend.url", &Settings::backend_url, Shape::web_address, false},
    {"ads.provider", &Settings::ads_provider, Shape::ads_provider, false},
    {"ads.sdk_key", &Settings::ads_sdk_key, Shape::sdk_key86, true},
    {"ads.rewarded_unit", &Settings::ads_rewarded_unit, Shape::hex16, false},
    {"ads.interstitial_unit", &Settings::ads_interstitial_unit, Shape::hex16, false},
    {"ads.level_interstitial_unit", &Settings::ads_level_interstitial_unit, Shape::hex16, false},
    {"ads.banner_unit", &Settings::ads_banner_unit, Shape::hex16, false},
    {"ads.interstitial_min_interval_s", &Settings::ads_interstitial_min_interval_s, Shape::any,
     false},
    {"ads.simulation.fill", &Settings::ads_sim_fill, Shape::any, false},
    {"ads.simulation.load_latency_s", &Settings::ads_sim_load_latency_s, Shape::any, false},
    {"ads.simulation.watch_time_s", &Settings::ads_sim_watch_time_s, Shape::any, false},
    {"ads.simulation.early_close", &Settings::ads_sim_early_close, Shape::any, false},
    {"ads.simulation.revenue_per_impression", &Settings::ads_sim_revenue_per_impression, Shape::any,
     false},
    {"gameplay.undo_free_per_level", &Settings::undo_free_per_level, Shape::any, false},
    {"gameplay.undo_per_advertisement", &Settings::undo_per_advertisement, Shape::any, false},
    {"attribution.provider", &Settings::attribution_provider, Shape::attribution_provider, false},
    {"attribution.api_key", &Settings::attribution_api_key, Shape::caps32, true},
    {"attribution.second_key", &Settings::attribution_second_key, Shape::any, true},
    {"attribution.second_secret", &Settings::attribution_second_secret, Shape::any, true},
    {"links.app_store", &Settings::app_store_url, Shape::web_address, false},
    {"links.privacy_policy", &Settings::privacy_policy_url, Shape::web_address, false},
    {"links.terms", &Settings::terms_url, Shape::web_address, false},
    {"links.rate_us", &Settings::rate_us_url, Shape::web_address, false},
    {"links.more_games", &Settings::more_games_url, Shape::web_address, false},
    {"links.web_game", &Settings::web_game_url, Shape::web_address, false},
    {"connectivity.probe_url", &Settings::connectivity_probe_url, Shape::http_address, false},
};

// The cast keeps bytes above 0x7F from reaching the <cctype> tests as negative ints, which those
// functions do not accept. Empty text gives true, so callers test a length or prefix as well.
bool all_of(std::string_view text, bool (*test)(int)) {
  return std::all_of(text.begin(), text.end(),
                     [test](char c) { return test(static_cast<unsigned char>(c)); });
}

bool is_lower_hex(int c) {
  return std::isdigit(c) != 0 || (c >= 'a' && c <= 'f');
}
bool is_key_char(int c) {
  return std::isalnum(c) != 0 || c == '-' || c == '_';
}
bool is_caps_or_digit(int c) {
  return std::isdigit(c) != 0 || (c >= 'A' && c <= 'Z');
}
// Printable ASCII without the space, 0x21 to 0x7E, so an address with a blank, a line break or a
// non-ASCII byte is refused.
bool is_visible(int c) {
  return c > 0x20 && c < 0x7F;
}

// Empty means "the shape's problem"; an empty value is always allowed (not configured).
std::string shape_problem(Shape shape, std::string_view value) {
  if (value.empty()) return {};
  switch (shape) {
    case Shape::any:
      return {};
    case Shape::hex16:
      // Length and letters must both fit: 16 characters with a capital 'A' among them are refused.
      return value.size() == 16 && all_of(value, is_lower_hex)
                 ? ""
                 : "expected 16 lowercase hexadecimal characters";
    case Shape::sdk_key86:
      return value.size() == 86 && all_of(value, is_key_char)
                 ? ""
                 : "expected 86 letters, digits, '-' or '_'";
    case Shape::caps32:
      return value.size() == 32 && all_of(value, is_caps_or_digit)
                 ? ""
                 : "expected 32 capital letters or digits";
    case Shape::web_address:
      return (value.starts_with("http://") || value.starts_with("https://")) &&
                     all_of(value, is_visible)
                 ? ""
                 : "expected an http:// or https:// address";
    case Shape::http_address:
      return value.starts_with("http://") && all_of(value, is_visible)
                 ? ""
                 : "expected a plain http:// address";
    case Shape::ads_provider:
      return value == "simulated" ? "" : "expected \"simulated\"";
    case Shape::attribution_provider:
      return value == "log" || value == "off" ? "" : "expected \"log\" or \"off\"";
  }
  // A Shape without a case above would end here and accept every text, so a new Shape needs its
  // own case.
  return {};
}

// Shows that a secret is set and how long it is, so a value cut short can be noticed: 32
// characters give "<secret, 32 characters>". An empty secret stays empty, which marks it as not
// configured.
std::string masked(std::string_view secret) {
  if (secret.empty()) return "";
  return "<secret, " + std::to_string(secret.size()) + " characters>";
}

std::string text_of(const Settings& settings, const Entry& entry) {
  return std::visit(
      [&](auto member) -> std::string {
        const auto& value = settings.*member;
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return entry.secret ? masked(value) : value;
        } else if constexpr (std::is_same_v<T, bool>) {
          return value ? "true" : "false";
        } else {
          // The JSON writer prints 0.5 as "0.5", where std::to_string would give "0.500000".
          return nlohmann::json(value).dump();
        }
      },
      entry.member);
}

// "line L, column C" of a byte offset.
std::string place_of(std::string_view text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// True when some entry lies below this name. The added dot stops a mere prefix from matching:
// "ads" is a group, "ad" is not, because no entry starts with "ad.".
bool is_group_name(const std::string& name) {
  return std::any_of(std::begin(entries), std::end(entries), [&](const Entry& e) {
    return std::string_view(e.name).starts_with(name + ".");
  });
}

// The first place of the document that the table does not describe, with the problem.
std::optional<std::string> find_unknown(const nlohmann::json& node, const std::string& prefix) {
  for (auto& [key, value] : node.items()) {
    std::string name = prefix.empty() ? key : prefix + "." + key;
    if (is_group_name(name)) {
      // Keeps the recursion to objects; a list or plain value holds no named settings.
      if (!value.is_object()) return name + ": expected an object of settings";
      if (auto unknown = find_unknown(value, name)) return unknown;
      continue;
    }
    bool known = std::any_of(std::begin(entries), std::end(entries),
                             [&](const Entry& e) { return name == e.name; });
    if (!known) return name + ": unknown setting";
  }
  return std::nullopt;
}

}  // namespace

// Gives either complete settings with an empty message, or nullopt with one message that starts
// with the source name. Settings absent from the text keep the values of a fresh Settings, so {}
// is valid input.
SettingsLoad parse_settings(std::string_view text, std::string_view source_name) {
  std::string source(source_name);
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    std::string message = error.what();
    // nlohmann's text starts with its own id and position; keep only the reason.
    if (size_t colon = message.rfind(": "); colon != std::string::npos)
      message = message.substr(colon + 2);
    // The parser counts bytes from 1 and place_of takes an offset from 0, hence the minus one; a
    // count of 0 stays 0 because subtracting would wrap around.
    return {std::nullopt, source + ": " + place_of(text, error.byte == 0 ? 0 : error.byte - 1) +
                              ": not valid JSON: " + message};
  }
  if (!document.is_object()) return {std::nullopt, source + ": the top level must be an object"};
  // Checked before any field is read, so a misspelt name is reported instead of leaving the
  // default silently in use.
  if (auto unknown = find_unknown(document, "")) return {std::nullopt, source + ": " + *unknown};

  Settings settings;
  for (const Entry& entry : entries) {
    // A JSON pointer separates levels with '/', so "backend.url" is looked up as /backend/url. No
    // name in the table contains '/' or '~', which would need escaping.
    nlohmann::json::json_pointer pointer("/" + [&] {
      std::string path = entry.name;
      std::replace(path.begin(), path.end(), '.', '/');
      return path;
    }());
    if (!document.contains(pointer)) continue;
    const nlohmann::json& value = document.at(pointer);
    std::string where = source + ": " + entry.name + ": ";
    std::string problem = std::visit(
        [&](auto member) -> std::string {
          auto& field = settings.*member;
          using T = std::decay_t<decltype(field)>;
          if constexpr (std::is_same_v<T, std::string>) {
            if (!value.is_string()) return "expected a text";
            // The field is filled before its shape is checked; a bad value does not get out,
            // because the return below drops the whole object.
            field = value.get<std::string>();
            return shape_problem(entry.shape, field);
          } else if constexpr (std::is_same_v<T, bool>) {
            if (!value.is_boolean()) return "expected true or false";
            field = value.get<bool>();
            return {};
          } else {
            // The type is tested first because get<double>() throws for a text. 0 passes, -1 does
            // not.
            if (!value.is_number() || value.get<double>() < 0) return "expected a number >= 0";
            field = value.get<double>();
            return {};
          }
        },
        entry.member);
    // A secret's value never goes into the message, only the problem.
    if (!problem.empty()) return {std::nullopt, where + problem};
  }
  return {std::move(settings), ""};
}

SettingsLoad load_settings_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text) {
    // With an error_code, exists() answers false on trouble with the path instead of throwing.
    std::error_code ec;
    return {std::nullopt,
            path.string() + ": " +
                (std::filesystem::exists(path, ec) ? "cannot be read" : "no such settings file")};
  }
  return parse_settings(*text, path.string());
}

// A given config path is used as it stands and is not joined to data_dir.
std::filesystem::path settings_path(const std::filesystem::path& data_dir,
                                    const std::optional<std::filesystem::path>& config) {
  return config ? *config : data_dir / "settings.json";
}

std::vector<std::string> Settings::names() {
  std::vector<std::string> result;
  for (const Entry& entry : entries) result.push_back(entry.name);
  return result;
}

// The name must match exactly, case included. nullopt means there is no such setting, an empty
// string that it is not configured.
std::optional<std::string> Settings::value_text(std::string_view name) const {
  for (const Entry& entry : entries)
    if (name == entry.name) return text_of(*this, entry);
  return std::nullopt;
}

std::string Settings::describe() const {
  std::string text;
  for (const Entry& entry : entries)
    text += std::string(entry.name) + " = " + text_of(*this, entry) + "\n";
  return text;
}

void Settings::log_summary() const {
  for (const Entry& entry : entries)
    log::info("setting " + std::string(entry.name) + " = " + text_of(*this, entry));
}

}  // namespace engine
