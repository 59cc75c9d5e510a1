// decant-art: draws every picture of the game procedurally and writes the PNGs with a
// manifest. The same build always produces the same bytes.
#include <cstdio>
#include <string>

#include "sheet.h"
#include "tools_common/generator_shell.h"

namespace {

// Turns the command line into a folder of pictures plus a manifest. One Sheet is passed through
// the draw functions in turn, and each adds its sprites' PNG files and entries to it. The manifest
// comes last because it is built from the entries gathered on the way.
const char* const kHelp =
    "usage: decant-art [--out DIR]\n"
    "\n"
    "Draws Decant's sprites (bottle skins, masks and caps, backgrounds, icons, buttons,\n"
    "panels, level buttons, the spin wheel, confetti, the logo and the layer marks) into\n"
    "DIR as PNG files and writes DIR/manifest.json describing each one. DIR defaults to the\n"
    "current directory and is created when missing. The output is deterministic.\n"
    "\n"
    "  --out DIR   where to write the pictures\n"
    "  --help      show this text";

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  int code = tools::prepare_output(argc, argv, "decant-art", kHelp, out);
  // Zero also ends the run here, since it means the help was printed; only -1 goes on to draw.
  if (code >= 0) return code;

  art::Sheet sheet(out);
  art::draw_bottles(sheet);
  art::draw_backgrounds(sheet);
  art::draw_icons(sheet);
  art::draw_interface(sheet);
  art::draw_wheel(sheet);
  art::draw_logo(sheet);
  art::draw_marks(sheet);
  // One check after all the drawing is enough: Sheet keeps its first error and ignores every later
  // add.
  if (!sheet.error().empty()) {
    std::fprintf(stderr, "decant-art: %s\n", sheet.error().c_str());
    return 1;
  }

  nlohmann::ordered_json manifest;
  manifest["generator"] = "decant-art";
  manifest["pivot"] = "fractions of width and height from the bottom-left corner, y up";
  manifest["points"] = "pixels from the pivot, x right, y up";
  manifest["border"] = "nine-slice borders in pixels from each edge";
  manifest["pixels_per_unit"] = 100;
  manifest["sprites"] = sheet.entries();
  // Reached only when every picture was written, so a failed drawing run leaves an earlier
  // manifest as it was.
  std::string err = tools::write_file_atomically(out + "/manifest.json", manifest.dump(2) + '\n');
  if (!err.empty()) {
    std::fprintf(stderr, "decant-art: %s\n", err.c_str());
    return 1;
  }
  std::printf("decant-art: %zu sprites written to %s\n", sheet.entries().size(), out.c_str());
  return 0;
}
