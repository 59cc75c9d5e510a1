// decant-sound: synthesises every sound clip of the game into 16-bit mono WAV files and
// a manifest. The same build always produces the same bytes.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "clips.h"

namespace {

void print_help() {
  std::puts(
      "usage: decant-sound [--out DIR]\n"
      "\n"
      "Synthesises Decant's sound clips (the looping music, pour, select, drop, error,\n"
      "fill, fanfare, clicks, coin, star, wheel and reward sounds) into DIR as 16-bit mono\n"
      "WAV files and writes DIR/manifest.json. DIR defaults to the current directory and is\n"
      "created when missing. The output is deterministic.\n"
      "\n"
      "  --out DIR   where to write the clips\n"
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
    std::fprintf(stderr, "decant-sound: unknown or incomplete argument '%s' (see --help)\n",
                 argv[i]);
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "decant-sound: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }

  nlohmann::ordered_json clips = nlohmann::ordered_json::array();
  for (const sound::Clip& clip : sound::all_clips()) {
    sound::Buffer b = clip.make();
    std::string file = std::string(clip.name) + ".wav";
    std::string err = sound::write_wav(out + "/" + file, b);
    if (!err.empty()) {
      std::fprintf(stderr, "decant-sound: %s\n", err.c_str());
      return 1;
    }
    clips.push_back({{"name", clip.name},
                     {"file", file},
                     {"sample_rate", sound::kRate},
                     {"channels", 1},
                     {"bits", 16},
                     {"samples", b.size()},
                     {"loop", clip.loop},
                     {"role", clip.role}});
  }
  nlohmann::ordered_json manifest;
  manifest["generator"] = "decant-sound";
  manifest["clips"] = clips;
  std::string path = out + "/manifest.json";
  std::string part = path + ".part";
  {
    std::ofstream f(part, std::ios::binary);
    f << manifest.dump(2) << '\n';
    if (!f.flush()) {
      std::fprintf(stderr, "decant-sound: cannot write %s\n", part.c_str());
      return 1;
    }
  }
  std::filesystem::rename(part, path, ec);
  if (ec) {
    std::fprintf(stderr, "decant-sound: cannot move %s into place: %s\n", part.c_str(),
                 ec.message().c_str());
    return 1;
  }
  std::printf("decant-sound: %zu clips written to %s\n", clips.size(), out.c_str());
  return 0;
}
