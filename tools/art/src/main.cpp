// decant-art: draws every picture of the game procedurally and writes the PNGs with a
// manifest. The same build always produces the same bytes.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "sheet.h"

namespace {

void print_help() {
  std::puts(
      "usage: decant-art [--out DIR]\n"
      "\n"
      "Draws Decant's sprites (bottle skins, masks and caps, backgrounds, icons, buttons,\n"
      "panels, level buttons, the spin wheel, confetti and the logo) into DIR as PNG files\n"
      "and writes DIR/manifest.json describing each one. DIR defaults to the current\n"
      "directory and is created when missing. The output is deterministic.\n"
      "\n"
      "  --out DIR   where to write the pictures\n"
      "  --help      show this text");
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = ".";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      print_help();
      return 0;
    }
    if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
      out = argv[++i];
      continue;
    }
    std::fprintf(stderr, "decant-art: unknown or incomplete argument '%s' (see --help)\n", argv[i]);
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "decant-art: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }

  art::Sheet sheet(out);
  art::draw_bottles(sheet);
  art::draw_backgrounds(sheet);
  art::draw_icons(sheet);
  art::draw_interface(sheet);
  art::draw_wheel(sheet);
  art::draw_logo(sheet);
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
  std::string path = out + "/manifest.json";
  std::string part = path + ".part";
  {
    std::ofstream f(part, std::ios::binary);
    f << manifest.dump(2) << '\n';
    if (!f.flush()) {
      std::fprintf(stderr, "decant-art: cannot write %s\n", part.c_str());
      return 1;
    }
  }
  std::filesystem::rename(part, path, ec);
  if (ec) {
    std::fprintf(stderr, "decant-art: cannot move %s into place: %s\n", part.c_str(),
                 ec.message().c_str());
    return 1;
  }
  std::printf("decant-art: %zu sprites written to %s\n", sheet.entries().size(), out.c_str());
  return 0;
}
