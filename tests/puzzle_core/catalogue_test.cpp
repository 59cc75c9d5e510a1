// The catalogue file: loader errors, round trip, level rules, and the committed
// catalogue against its generator.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "puzzle/level_catalogue.h"
#include "puzzle/level_generator.h"
#include "puzzle/solver.h"

namespace puzzle {
namespace {

// Drives the catalogue code from two sources: small JSON texts built in memory, and the committed
// levels.json under DECANT_DATA_DIR. with_levels() wraps level objects in a complete document, so
// a loader or rule case spells out just the part it is about. Parsed levels then go to
// check_level_rules(), or through board_of() to solve(). The committed text is compared byte for
// byte with fresh generator output, measured for difficulty, and used to check which board a level
// number gets. The tests share constants and helpers but no mutable state, so their order does not
// matter.
const std::string kCommitted = std::string(DECANT_DATA_DIR) + "/levels/levels.json";

// `levels` is pasted as it stands between the array brackets, so it may hold several objects
// separated by commas. Bottles can use the keys R and B; the unknown-key case relies on X being
// absent. R has six hex digits and B eight, which covers colours without and with an alpha part.
std::string with_levels(const std::string& levels) {
  return R"({"format": "decant-levels 1", "seed": 1,
             "palette": [{"key": "R", "name": "Red", "color": "#FF0000"},
                         {"key": "B", "name": "Blue", "color": "#0000FF80"}],
             "levels": [)" +
         levels + "]}";
}

TEST(CatalogueLoader, ReadsLevelsInBoardOrder) {
  Catalogue catalogue;
  std::string error;
  ASSERT_TRUE(parse_catalogue(with_levels(R"({"name": "First", "filling": 2,
                                              "bottles": ["RB", "BRRB", "", "BR"]})"),
                              "mem.json", catalogue, error))
      << error;
  const leveldata& level = catalogue.levels.Levels.at(0);
  EXPECT_EQ(level.Levelname, "First");
  EXPECT_EQ(level.FillingBottles, 2);
  ASSERT_EQ(level.TotalNumberofBottles.size(), 4u);
  // "BRRB" is read from the bottom up, so index 0 is B and index 1 is R. B's alpha digits 80 are
  // hex for 128, hence 128/255; R gives no alpha and gets 1.
  const auto& second = level.TotalNumberofBottles[1].ColorsInBottle;
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second[0], (Rgba{0.0f, 0.0f, 1.0f, 128.0f / 255.0f}));  // bottom first
  EXPECT_EQ(second[1], (Rgba{1.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_TRUE(level.TotalNumberofBottles[2].ColorsInBottle.empty());
}

TEST(CatalogueLoader, ErrorsNameTheFilePlaceAndProblem) {
  struct Case {
    const char* name;
    std::string text;
    // Fragments that must all occur in the message, in any order. Places are counted from 1:
    // "RRBRB" is the second bottle of the first level, so the message holds "level 1: bottle 2: ".
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"malformed JSON", R"({"format": "decant-levels 1", "levels": [)", {"bad.json: ", "JSON"}},
      {"wrong format", R"({"format": "other", "palette": [], "levels": []})", {"\"format\""}},
      {"too many layers",
       with_levels(R"({"filling": 1, "bottles": ["RR", "RRBRB"]})"),
       {"bad.json: level 1: bottle 2: ", "5 layers"}},
      {"unknown palette entry",
       with_levels(R"({"filling": 1, "bottles": [""]}, {"filling": 1, "bottles": ["RX"]})"),
       {"level 2: bottle 1: ", "unknown palette key 'X'"}},
      {"bottle not a string",
       with_levels(R"({"filling": 1, "bottles": [3]})"),
       {"level 1: bottle 1: "}},
      {"missing filling", with_levels(R"({"bottles": ["R"]})"), {"level 1: ", "\"filling\""}},
      {"bad palette colour",
       R"({"format": "decant-levels 1", "palette": [{"key": "R", "color": "red"}], "levels": []})",
       {"palette entry 1", "\"color\""}},
      {"duplicate palette key",
       R"({"format": "decant-levels 1", "palette": [{"key": "R", "color": "#FF0000"},
          {"key": "R", "color": "#00FF00"}], "levels": []})",
       {"palette entry 2", "used twice"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Catalogue catalogue;
    // A seed that no case text contains. with_levels() writes seed 1, so a parser that stored it
    // before meeting the error would be caught below.
    catalogue.seed = 99;
    std::string error;
    EXPECT_FALSE(parse_catalogue(c.text, "bad.json", catalogue, error));
    EXPECT_EQ(catalogue.seed, 99u) << "a failed load must leave the output untouched";
    for (const std::string& part : c.expected)
      EXPECT_NE(error.find(part), std::string::npos) << error;
  }
}

TEST(CatalogueLoader, MissingFileIsAnError) {
  Catalogue catalogue;
  std::string error;
  EXPECT_FALSE(load_catalogue("no/such/levels.json", catalogue, error));
  EXPECT_NE(error.find("no/such/levels.json"), std::string::npos);
}

TEST(CatalogueLoader, WriteThenParseRoundTrips) {
  Catalogue original = generate_catalogue(5, 12);
  std::string text = write_catalogue(original);
  Catalogue again;
  std::string error;
  ASSERT_TRUE(parse_catalogue(text, "round.json", again, error)) << error;
  // Equal text alone would still pass if the writer left a field out both times, so the seed, the
  // level count and one bottle are compared as values too.
  EXPECT_EQ(write_catalogue(again), text);
  EXPECT_EQ(again.seed, 5u);
  ASSERT_EQ(again.levels.Levels.size(), 12u);
  EXPECT_EQ(again.levels.Levels[3].TotalNumberofBottles[0].ColorsInBottle,
            original.levels.Levels[3].TotalNumberofBottles[0].ColorsInBottle);
}

TEST(CatalogueLoader, HexColours) {
  EXPECT_EQ(parse_hex_color("#FF000080"), (Rgba{1.0f, 0.0f, 0.0f, 128.0f / 255.0f}));
  EXPECT_EQ(parse_hex_color("#00ff00"), (Rgba{0.0f, 1.0f, 0.0f, 1.0f}));
  // Rejected in turn: no leading #, five digits, and a G that is not a hex digit.
  EXPECT_FALSE(parse_hex_color("00FF00"));
  EXPECT_FALSE(parse_hex_color("#00FF0"));
  EXPECT_FALSE(parse_hex_color("#00FG00"));
  EXPECT_EQ(to_hex_color(*parse_hex_color("#0072B2FF")), "#0072B2FF");
}

TEST(LevelRules, CatchTheBrokenLevel) {
  // Builds the level by way of the JSON parser, so the broken levels below are ones that load
  // without error and fail just the rule check. The result is a copy, since `c` ends with the
  // call.
  auto level = [](std::vector<std::string> bottles, int filling) {
    Catalogue c;
    std::string text = "{\"filling\": " + std::to_string(filling) + ", \"bottles\": [";
    for (std::size_t i = 0; i < bottles.size(); ++i) text += (i ? ",\"" : "\"") + bottles[i] + "\"";
    std::string error;
    // EXPECT, because the bare return inside ASSERT does not compile in a lambda that returns a
    // value. After a failed parse the list is still empty and at(0) throws.
    EXPECT_TRUE(parse_catalogue(with_levels(text + "]}"), "t", c, error)) << error;
    return c.levels.Levels.at(0);
  };
  struct Case {
    const char* name;
    std::vector<std::string> bottles;
    int filling;
    std::string problem;  // empty: the level keeps the rules
  };
  // The good level has four R and four B layers, two colours to fill and one empty bottle; the
  // next three cases each change one of these. "RBRB" with "BRB" leaves R at 2 + 1 = 3 layers,
  // which is the count the message must give.
  const std::vector<Case> cases = {
      {"good", {"RBRB", "BRBR", ""}, 2, ""},
      {"three layers of a colour", {"RBRB", "BRB", ""}, 2, "3 layers"},
      {"filling differs", {"RBRB", "BRBR", ""}, 3, "FillingBottles"},
      {"no empty bottle", {"RBRB", "BRBR"}, 2, "no empty"},
      {"starts complete", {"RRRR", "BBBB", ""}, 2, "starts complete"},
      {"sixteen bottles", std::vector<std::string>(16, ""), 0, "16 bottles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem = check_level_rules(level(c.bottles, c.filling));
    // An empty expectation needs its own branch: find("") matches at 0 in any string, so the
    // search below would accept every message.
    if (c.problem.empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

// Level n plays entry n - 1, but level 500 plays entry 999. Its neighbours 499 and 501 show that
// the exception does not shift the numbers around it.
TEST(Catalogue, LevelNumbersMapToEntries) {
  EXPECT_EQ(catalogue_entry_for_level(1), 0);
  EXPECT_EQ(catalogue_entry_for_level(499), 498);
  EXPECT_EQ(catalogue_entry_for_level(500), 999);
  EXPECT_EQ(catalogue_entry_for_level(501), 500);
}

TEST(Generator, SplitMixHasItsPublishedOutput) {
  SplitMix64 random(0);
  EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ull);
}

// The committed file is exactly what the generator makes from its recorded seed.
TEST(CommittedCatalogue, IsWhatTheGeneratorMakes) {
  // Binary mode keeps line endings as stored; translated ones would break the byte comparison
  // below.
  std::ifstream file(kCommitted, std::ios::binary);
  ASSERT_TRUE(file) << kCommitted;
  std::stringstream committed;
  committed << file.rdbuf();
  Catalogue loaded;
  std::string error;
  ASSERT_TRUE(parse_catalogue(committed.str(), kCommitted, loaded, error)) << error;
  ASSERT_GE(loaded.levels.Levels.size(), 1000u);
  // Seed and level count both come from the loaded file, so a catalogue that grows is still
  // compared with one of its own size.
  std::string generated = write_catalogue(
      generate_catalogue(loaded.seed, static_cast<int>(loaded.levels.Levels.size())));
  // A plain == keeps a failure from printing both complete catalogues, as EXPECT_EQ would.
  EXPECT_TRUE(generated == committed.str())
      << "data/levels/levels.json differs from the generator's output; regenerate it with "
         "decant-levels generate --out data/levels/levels.json";
}

TEST(CommittedCatalogue, StartsGentleAndGetsHarder) {
  Catalogue catalogue;
  std::string error;
  ASSERT_TRUE(load_catalogue(kCommitted, catalogue, error)) << error;
  const auto& levels = catalogue.levels.Levels;
  ASSERT_GE(levels.size(), 1000u);
  EXPECT_LE(levels[0].FillingBottles, 3);
  EXPECT_LE(solve(board_of(levels[0])).moves.size(), 6u);
  // Per hundred levels: colours never drop, and the mean solution length rises.
  double previous_colors = 0, previous_moves = 0;
  // Sums stand in for means, since each block holds exactly 100 levels. Equal colour totals may
  // follow each other, but the move total must strictly rise, so one block that merely ties with
  // the last fails. Entries are taken in catalogue order, not by level number.
  for (std::size_t start = 0; start < 1000; start += 100) {
    double colors = 0, moves = 0;
    for (std::size_t i = start; i < start + 100; ++i) {
      colors += levels[i].FillingBottles;
      moves += static_cast<double>(solve(board_of(levels[i])).moves.size());
    }
    EXPECT_GE(colors, previous_colors) << "levels " << start + 1;
    EXPECT_GT(moves, previous_moves) << "levels " << start + 1;
    previous_colors = colors;
    previous_moves = moves;
  }
  EXPECT_EQ(levels[999].FillingBottles, 12);  // level 500 plays entry 999: a real level
}

// A level past the catalogue is a pure function of its number: these boards were
// written down once and must come out the same on every machine, run and build.
TEST(LevelsPastTheCatalogue, GeneratedFromTheNumberAlone) {
  struct Golden {
    int number;
    std::vector<std::string> bottles;  // palette keys, bottom first
  };
  // Each board has twelve full bottles and two empty ones. A change to the generator that alters
  // these strings also changes boards that players meet under the same numbers.
  const Golden goldens[] = {
      {1001,
       {"LRGN", "VKRS", "SWSV", "WKYO", "GYOL", "BBKY", "VYBK", "OGPS", "RBNP", "OWNL", "RPLW",
        "VPNG", "", ""}},
      {1002,
       {"KBBS", "RGWV", "WNPV", "YBOO", "LNVY", "RPGB", "OPSY", "ROLY", "LSPW", "GNKR", "GSNK",
        "LWKV", "", ""}},
      {2500,
       {"WLGN", "RWPO", "YLVY", "BPOG", "KSPK", "BNVS", "RBNV", "LNGS", "KWOR", "GPVS", "LYWO",
        "BKRY", "", ""}},
      {100000,
       {"RNPP", "LYVV", "BSBG", "OGKY", "KLSR", "YBLR", "OPNV", "VWON", "KNYW", "OWPG", "BKSG",
        "SWLR", "", ""}},
  };
  const std::vector<PaletteEntry> palette = default_palette();
  for (const Golden& golden : goldens) {
    SCOPED_TRACE("level " + std::to_string(golden.number));
    const leveldata level = generate_level(golden.number);
    std::vector<std::string> bottles;
    for (const TotalBottles& bottle : level.TotalNumberofBottles) {
      std::string keys;
      // Turns colours back into keys by exact match. A colour missing from the palette adds no
      // letter, so the string comes out short and the comparison fails.
      for (const Rgba& color : bottle.ColorsInBottle)
        for (const PaletteEntry& entry : palette)
          if (entry.color == color) keys += entry.key;
      bottles.push_back(keys);
    }
    EXPECT_EQ(bottles, golden.bottles);
    // Checked apart from the recorded strings, so new strings in the table cannot let in a board
    // that breaks the rules or has no solution.
    EXPECT_EQ(check_level_rules(level), "");
    EXPECT_EQ(level.FillingBottles, 12);
    EXPECT_EQ(solve(board_of(level)).status, SolveStatus::kSolved);
  }
}

TEST(LevelsPastTheCatalogue, TheCatalogueAnswersEveryNumber) {
  Catalogue catalogue;
  std::string error;
  ASSERT_TRUE(load_catalogue(kCommitted, catalogue, error)) << error;
  const auto& levels = catalogue.levels.Levels;
  // Exactly 1000 is needed here, because 1001 below has to be the first number past the end.
  ASSERT_EQ(levels.size(), 1000u);
  EXPECT_EQ(level_for_number(catalogue.levels, 0), std::nullopt);
  EXPECT_EQ(level_for_number(catalogue.levels, -3), std::nullopt);
  // Compares the filling count and the layers bottle by bottle; Levelname is left out. The size
  // test comes first so that index i is valid in both.
  auto same = [](const leveldata& a, const leveldata& b) {
    if (a.FillingBottles != b.FillingBottles ||
        a.TotalNumberofBottles.size() != b.TotalNumberofBottles.size())
      return false;
    for (std::size_t i = 0; i < a.TotalNumberofBottles.size(); ++i)
      if (a.TotalNumberofBottles[i].ColorsInBottle != b.TotalNumberofBottles[i].ColorsInBottle)
        return false;
    return true;
  };
  EXPECT_TRUE(same(*level_for_number(catalogue.levels, 1), levels[0]));
  EXPECT_TRUE(same(*level_for_number(catalogue.levels, 500), levels[999]));
  EXPECT_TRUE(same(*level_for_number(catalogue.levels, 1000), levels[999]));
  EXPECT_TRUE(same(*level_for_number(catalogue.levels, 1001), generate_level(1001)));
  // Shows that same() can say no, and that neighbouring numbers give different boards.
  EXPECT_FALSE(same(generate_level(1001), generate_level(1002)));
  // A short catalogue that cannot hold level 500's entry has no board for it.
  levelseditor short_catalogue;
  // With 600 entries, level 500 still maps to entry 999, which is not there, and gets no generated
  // substitute. Level 601 maps to entry 600, just past the end, and is generated.
  short_catalogue.Levels.assign(levels.begin(), levels.begin() + 600);
  EXPECT_EQ(level_for_number(short_catalogue, 500), std::nullopt);
  EXPECT_TRUE(same(*level_for_number(short_catalogue, 601), generate_level(601)));
}

}  // namespace
}  // namespace puzzle
