// The level catalogue: the game's record types, and loading and writing the
// committed catalogue file (its format is described at the top of level_catalogue.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "puzzle/color.h"
#include "puzzle/pour_rules.h"

namespace puzzle {

// One bottle of a level.
struct TotalBottles {
  std::string Name;                  // authoring label, unused by the game
  std::vector<Rgba> ColorsInBottle;  // 0 to 4 layers, bottom first
};

// One level: its bottles in board order.
struct leveldata {
  std::string Levelname;  // authoring label, unused by the game
  std::int32_t FillingBottles = 0;
  std::vector<TotalBottles> TotalNumberofBottles;
};

// The whole catalogue; level L plays entry catalogue_entry_for_level(L).
struct levelseditor {
  std::vector<leveldata> Levels;
};

struct PaletteEntry {
  char key = '?';  // the letter that stands for this colour in the file
  std::string name;
  Rgba color;
};

// What the file holds: the levels plus the palette they are written in and the
// generator seed that made them.
struct Catalogue {
  std::uint64_t seed = 0;
  std::vector<PaletteEntry> palette;
  levelseditor levels;
};

// Catalogue entry played for a level number counted from 1. Level 500 plays entry 999.
int catalogue_entry_for_level(int level);

// The board a level number plays: its catalogue entry, or, for a number past the
// catalogue's end, a board generated from the number alone (level_generator.h). Empty
// for a number below 1, or when the entry is missing (level 500 of a catalogue that
// holds 500 to 999 entries).
std::optional<leveldata> level_for_number(const levelseditor& catalogue, int level);

// Parses catalogue text. On failure returns false and sets `error` to one line
// naming `source_name`, the place (level / bottle, counted from 1) and the problem.
bool parse_catalogue(std::string_view text, const std::string& source_name, Catalogue& out,
                     std::string& error);
// Reads and parses a catalogue file; a missing file is reported the same way.
bool load_catalogue(const std::string& path, Catalogue& out, std::string& error);

// The catalogue in the committed file format, one level a line. Every colour must
// be in the palette; a colour that is not is written as '?', which the loader rejects.
std::string write_catalogue(const Catalogue& catalogue);

// The level on the compact board: colours numbered in order of first appearance.
Board board_of(const leveldata& level);

// The rules every shipped level keeps, apart from solvability: at most 15 bottles,
// each colour exactly four layers, FillingBottles equal to the number of colours, at
// least one empty bottle and no bottle complete from the start (it could never be
// counted as filled). Returns an empty string when the level keeps them, else the problem.
std::string check_level_rules(const leveldata& level);

// Two grids of eight slots; one stays free for an extra tube.
inline constexpr int kMaxCatalogueBottles = 15;

}  // namespace puzzle
