// Loads and writes the level catalogue file. The file is JSON:
//
//   {"format": "decant-levels 1",
//    "seed": 12345,                        generator seed that made the file
//    "palette": [{"key": "R", "name": "Vermillion", "color": "#D55E00FF"}, ...],
//    "levels": [
//      {"name": "Level 1", "filling": 2, "bottles": ["ROR", "OROR", ""]},
//      ...]}
//
// A bottle is a string of palette keys, bottom layer first, 0 to 4 of them; the
// string's length is the layer count. "filling" is FillingBottles. Bottle names are
// not stored: the loader names them "Bottle 1", "Bottle 2", ... Palette colours are
// "#RRGGBB" or "#RRGGBBAA" and become byte / 255 per component, so every machine reads
// the same floats. The writer puts one level on a line so diffs stay readable.
#include "puzzle/level_catalogue.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "puzzle/level_generator.h"

namespace puzzle {
namespace {

// Moves levels between JSON text, the Catalogue in memory and the Board used for solving.
// load_catalogue reads a file whole and hands it to parse_catalogue, which runs read_palette
// first, because read_level needs its key table to turn bottle strings into colours. Failures
// return false with a message built from the file name and the place of the problem. Parsing
// checks the form of the data; whether a level keeps the game's rules is a separate question for
// check_level_rules.
constexpr std::string_view kFormat = "decant-levels 1";

using Json = nlohmann::json;

// Says where in the file a problem lies. It is passed by value, so each caller sets the level or
// bottle on its own copy. The source name is held by reference and must outlive it. Level 3,
// bottle 2 gives "<source>: level 3: bottle 2: " before the problem.
struct Place {
  const std::string& source;
  int level = 0;   // counted from 1; 0 = the file as a whole
  int bottle = 0;  // counted from 1; 0 = the level as a whole

  std::string fail(const std::string& problem) const {
    std::string text = source + ": ";
    if (level > 0) text += "level " + std::to_string(level) + ": ";
    if (bottle > 0) text += "bottle " + std::to_string(bottle) + ": ";
    return text + problem;
  }
};

// Appends the entries to palette and records each key's position in index_of_key, with -1 for keys
// not in use. On failure both may be partly filled, so the caller must drop them.
bool read_palette(const Json& root, Place place, std::vector<PaletteEntry>& palette,
                  std::array<int, 256>& index_of_key, std::string& error) {
  auto it = root.find("palette");
  if (it == root.end() || !it->is_array() || it->empty()) {
    error = place.fail("\"palette\" must be a nonempty array");
    return false;
  }
  index_of_key.fill(-1);
  for (std::size_t i = 0; i < it->size(); ++i) {
    const Json& entry = (*it)[i];
    std::string where = "palette entry " + std::to_string(i + 1) + ": ";
    if (!entry.is_object()) {
      error = place.fail(where + "must be an object");
      return false;
    }
    auto key = entry.find("key");
    auto color = entry.find("color");
    auto name = entry.find("name");
    // The type test must come before get_ref, which throws on a value that is no string. The size
    // counts bytes, so a key outside ASCII is refused: its UTF-8 form takes several.
    if (key == entry.end() || !key->is_string() || key->get_ref<const std::string&>().size() != 1) {
      error = place.fail(where + "\"key\" must be one character");
      return false;
    }
    char k = key->get_ref<const std::string&>()[0];
    if (index_of_key[static_cast<unsigned char>(k)] >= 0) {
      error = place.fail(where + "key '" + std::string(1, k) + "' is used twice");
      return false;
    }
    // Stays empty when the colour is missing, is no string or does not parse, so one message
    // covers all three.
    std::optional<Rgba> rgba;
    if (color != entry.end() && color->is_string())
      rgba = parse_hex_color(color->get<std::string>());
    if (!rgba) {
      error = place.fail(where + "\"color\" must be \"#RRGGBB\" or \"#RRGGBBAA\"");
      return false;
    }
    PaletteEntry parsed;
    parsed.key = k;
    // The name is optional: a missing one, or one that is no string, becomes empty text instead of
    // an error.
    parsed.name = (name != entry.end() && name->is_string()) ? name->get<std::string>() : "";
    parsed.color = *rgba;
    index_of_key[static_cast<unsigned char>(k)] = static_cast<int>(palette.size());
    palette.push_back(std::move(parsed));
  }
  return true;
}

// Fills level in place, so a failure leaves it half read; parse_catalogue then drops the whole
// result. Needs the palette and key table from a successful read_palette.
bool read_level(const Json& entry, Place place, const std::vector<PaletteEntry>& palette,
                const std::array<int, 256>& index_of_key, leveldata& level, std::string& error) {
  if (!entry.is_object()) {
    error = place.fail("must be an object");
    return false;
  }
  auto name = entry.find("name");
  level.Levelname = (name != entry.end() && name->is_string())
                        ? name->get<std::string>()
                        : "Level " + std::to_string(place.level);
  auto filling = entry.find("filling");
  // The range is checked on 64 bits, before the value is narrowed to 32. An unsigned number too
  // large for int64_t turns negative in get and is refused by the same test.
  if (filling == entry.end() || !filling->is_number_integer() || filling->get<std::int64_t>() < 0 ||
      filling->get<std::int64_t>() > 1000) {
    error = place.fail("\"filling\" must be a whole number from 0 to 1000");
    return false;
  }
  level.FillingBottles = static_cast<std::int32_t>(filling->get<std::int64_t>());
  auto bottles = entry.find("bottles");
  if (bottles == entry.end() || !bottles->is_array() || bottles->empty()) {
    error = place.fail("\"bottles\" must be a nonempty array");
    return false;
  }
  level.TotalNumberofBottles.resize(bottles->size());
  for (std::size_t b = 0; b < bottles->size(); ++b) {
    Place here = place;
    here.bottle = static_cast<int>(b) + 1;
    const Json& text = (*bottles)[b];
    if (!text.is_string()) {
      error = here.fail("must be a string of palette keys");
      return false;
    }
    const std::string& keys = text.get_ref<const std::string&>();
    if (keys.size() > static_cast<std::size_t>(kBottleCapacity)) {
      error = here.fail(std::to_string(keys.size()) + " layers, at most " +
                        std::to_string(kBottleCapacity) + " fit in a bottle");
      return false;
    }
    TotalBottles& bottle = level.TotalNumberofBottles[b];
    bottle.Name = "Bottle " + std::to_string(b + 1);
    for (char k : keys) {
      // A bottle string may hold bytes above 127 from UTF-8 text. The cast keeps them from
      // becoming negative indexes where char is signed, and they find -1, since keys are ASCII.
      int index = index_of_key[static_cast<unsigned char>(k)];
      if (index < 0) {
        error = here.fail("unknown palette key '" + std::string(1, k) + "'");
        return false;
      }
      bottle.ColorsInBottle.push_back(palette[index].color);
    }
  }
  return true;
}

}  // namespace

// Level 500 plays entry 999, the board stored for level 1000; other levels use the entry one below
// their number, so level 1 is entry 0.
int catalogue_entry_for_level(int level) {
  return level == 500 ? 999 : level - 1;
}

std::optional<leveldata> level_for_number(const levelseditor& catalogue, int level) {
  if (level < 1) return std::nullopt;
  const auto& levels = catalogue.Levels;
  // Numbers past the end of the catalogue are generated on request, so an empty catalogue still
  // yields levels.
  if (static_cast<std::size_t>(level) > levels.size()) return generate_level(level);
  const int entry = catalogue_entry_for_level(level);
  // Needed for level 500: with 500 to 999 stored levels its entry 999 does not exist, and the
  // caller gets nothing.
  if (entry < 0 || static_cast<std::size_t>(entry) >= levels.size()) return std::nullopt;
  return levels[static_cast<std::size_t>(entry)];
}

bool parse_catalogue(std::string_view text, const std::string& source_name, Catalogue& out,
                     std::string& error) {
  Place place{source_name};
  Json root;
  try {
    root = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& failure) {
    error = place.fail(std::string("not valid JSON (") + failure.what() + ")");
    return false;
  }
  if (!root.is_object()) {
    error = place.fail("the catalogue must be a JSON object");
    return false;
  }
  // The format must match exactly, and it is checked before other fields so that a different
  // layout is reported as such.
  auto format = root.find("format");
  if (format == root.end() || !format->is_string() || format->get<std::string>() != kFormat) {
    error = place.fail("\"format\" must be \"" + std::string(kFormat) + "\"");
    return false;
  }
  Catalogue result;
  auto seed = root.find("seed");
  if (seed != root.end()) {
    // The parser stores whole numbers from 0 up as unsigned, so this refuses negatives and
    // fractions. Without a seed the field keeps its default.
    if (!seed->is_number_unsigned()) {
      error = place.fail("\"seed\" must be a whole number");
      return false;
    }
    result.seed = seed->get<std::uint64_t>();
  }
  std::array<int, 256> index_of_key{};
  if (!read_palette(root, place, result.palette, index_of_key, error)) return false;
  auto levels = root.find("levels");
  if (levels == root.end() || !levels->is_array()) {
    error = place.fail("\"levels\" must be an array");
    return false;
  }
  // Sized once so that each level is read straight into its slot; an empty array is accepted.
  result.levels.Levels.resize(levels->size());
  for (std::size_t i = 0; i < levels->size(); ++i) {
    Place here = place;
    here.level = static_cast<int>(i) + 1;
    if (!read_level((*levels)[i], here, result.palette, index_of_key, result.levels.Levels[i],
                    error))
      return false;
  }
  // The caller's catalogue changes only here, after everything has been read; a failed parse
  // leaves it as it was.
  out = std::move(result);
  return true;
}

bool load_catalogue(const std::string& path, Catalogue& out, std::string& error) {
  // C's files, not streams: the browser build then carries no stream library.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    error = path + ": cannot open the level catalogue";
    return false;
  }
  std::string content;
  char buffer[16384];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content.append(buffer, got);
  // fread returns 0 at the end of the file and on an error alike; ferror tells the two apart, so a
  // cut-off read is not parsed as a whole file.
  if (std::ferror(file.get())) {
    error = path + ": read error";
    return false;
  }
  return parse_catalogue(content, path, out, error);
}

// Joins the outer text by hand to control the line breaks, and leaves the quoting and escaping of
// names to dump().
std::string write_catalogue(const Catalogue& catalogue) {
  auto key_of = [&](const Rgba& color) {
    for (const PaletteEntry& entry : catalogue.palette)
      if (entry.color == color) return entry.key;
    return '?';
  };
  std::string out = "{\"format\": " + Json(kFormat).dump() + ",\n";
  out += "\"seed\": " + std::to_string(catalogue.seed) + ",\n";
  out += "\"palette\": [\n";
  for (std::size_t i = 0; i < catalogue.palette.size(); ++i) {
    const PaletteEntry& entry = catalogue.palette[i];
    Json line = {{"key", std::string(1, entry.key)},
                 {"name", entry.name},
                 {"color", to_hex_color(entry.color)}};
    // JSON allows no comma after the last element, so the last line goes without one; the levels
    // below do the same.
    out += "  " + line.dump() + (i + 1 < catalogue.palette.size() ? ",\n" : "\n");
  }
  out += "],\n\"levels\": [\n";
  const auto& levels = catalogue.levels.Levels;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const leveldata& level = levels[i];
    out += "  {\"name\": " + Json(level.Levelname).dump() +
           ", \"filling\": " + std::to_string(level.FillingBottles) + ", \"bottles\": [";
    for (std::size_t b = 0; b < level.TotalNumberofBottles.size(); ++b) {
      out += b ? ", \"" : "\"";
      for (const Rgba& color : level.TotalNumberofBottles[b].ColorsInBottle) out += key_of(color);
      out += '"';
    }
    out += i + 1 < levels.size() ? "]},\n" : "]}\n";
  }
  out += "]}\n";
  return out;
}

// Numbers the colours by first appearance, bottle by bottle from the bottom layer up. "ROR",
// "OROR" and "" become 0 1 0, 1 0 1 0 and an empty bottle, so the ids depend on the layout and not
// on the palette.
Board board_of(const leveldata& level) {
  std::vector<Rgba> seen;
  Board board;
  board.reserve(level.TotalNumberofBottles.size());
  for (const TotalBottles& bottle : level.TotalNumberofBottles) {
    BottleState state;
    for (const Rgba& color : bottle.ColorsInBottle) {
      // Layers beyond the capacity are dropped, which keeps the writes inside the fixed array;
      // check_level_rules reports such bottles.
      if (state.count >= kBottleCapacity) break;
      auto it = std::find(seen.begin(), seen.end(), color);
      // insert may move the storage, so its returned iterator replaces the old one before the
      // position is taken.
      if (it == seen.end()) it = seen.insert(seen.end(), color);
      state.layers[state.count++] = static_cast<ColorId>(it - seen.begin());
    }
    board.push_back(state);
  }
  return board;
}

// Returns the first broken rule as text, or an empty string when the level keeps them all. The
// generator also uses it to drop shuffled boards.
std::string check_level_rules(const leveldata& level) {
  const auto& bottles = level.TotalNumberofBottles;
  if (bottles.size() > static_cast<std::size_t>(kMaxCatalogueBottles))
    return std::to_string(bottles.size()) + " bottles, at most " +
           std::to_string(kMaxCatalogueBottles) + " fit on the board";
  std::vector<std::pair<Rgba, int>> layers_per_color;
  bool has_empty = false;
  for (std::size_t b = 0; b < bottles.size(); ++b) {
    const auto& colors = bottles[b].ColorsInBottle;
    if (colors.size() > static_cast<std::size_t>(kBottleCapacity))
      return "bottle " + std::to_string(b + 1) + " holds more than four layers";
    has_empty = has_empty || colors.empty();
    // Only a full bottle of one colour counts as complete; two equal layers alone are allowed.
    if (colors.size() == static_cast<std::size_t>(kBottleCapacity) &&
        std::all_of(colors.begin(), colors.end(), [&](const Rgba& c) { return c == colors[0]; }))
      return "bottle " + std::to_string(b + 1) + " starts complete";
    for (const Rgba& color : colors) {
      auto it = std::find_if(layers_per_color.begin(), layers_per_color.end(),
                             [&](const auto& entry) { return entry.first == color; });
      if (it == layers_per_color.end())
        layers_per_color.emplace_back(color, 1);
      else
        ++it->second;
    }
  }
  // Each colour must fill exactly one bottle, so both three and eight layers of a colour are
  // refused.
  for (const auto& [color, layers] : layers_per_color)
    if (layers != kBottleCapacity)
      return "colour " + to_hex_color(color) + " has " + std::to_string(layers) +
             " layers instead of four";
  // A negative FillingBottles becomes a huge number in the cast and so fails the comparison too.
  if (static_cast<std::size_t>(level.FillingBottles) != layers_per_color.size())
    return "FillingBottles is " + std::to_string(level.FillingBottles) + " but the level has " +
           std::to_string(layers_per_color.size()) + " colours";
  if (!has_empty) return "no empty bottle";
  return "";
}

}  // namespace puzzle
