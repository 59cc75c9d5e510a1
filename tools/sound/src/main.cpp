// decant-sound: synthesises every sound clip of the game into 16-bit mono WAV files and
// a manifest. The same build always produces the same bytes.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "clips.h"
#include "tools_common/generator_shell.h"

namespace {

// The list of sounds is written by hand, so it has to be kept in step with all_clips.
const char* const kHelp =
    "usage: decant-sound [--out DIR]\n"
    "\n"
    "Synthesises Decant's sound clips (the looping music, pour, select, drop, error,\n"
    "fill, fanfare, clicks, coin, star, wheel and reward sounds) into DIR as 16-bit mono\n"
    "WAV files and writes DIR/manifest.json. DIR defaults to the current directory and is\n"
    "created when missing. The output is deterministic.\n"
    "\n"
    "  --out DIR   where to write the clips\n"
    "  --help      show this text";

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  int code = tools::prepare_output(argc, argv, "decant-sound", kHelp, out);
  // Zero or more is an exit status to return at once; a negative value means carry on.
  if (code >= 0) return code;

  // The ordered type keeps keys in the order they are inserted, which keeps the manifest text
  // stable.
  nlohmann::ordered_json clips = nlohmann::ordered_json::array();
  for (const sound::Clip& clip : sound::all_clips()) {
    sound::Buffer b = clip.make();
    std::string file = std::string(clip.name) + ".wav";
    std::string err = sound::write_wav(out + "/" + file, b);
    // The first failure ends the run. Clips already written stay on disk, but the manifest comes
    // last, so it is only written once every clip has succeeded.
    if (!err.empty()) {
      std::fprintf(stderr, "decant-sound: %s\n", err.c_str());
      return 1;
    }
    // Channels and bits are constants that must match the header write_wav produces. Dividing
    // samples by sample_rate gives the duration: 35280 / 22050 is 1.6 s.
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
  std::string err = tools::write_file_atomically(out + "/manifest.json", manifest.dump(2) + '\n');
  if (!err.empty()) {
    std::fprintf(stderr, "decant-sound: %s\n", err.c_str());
    return 1;
  }
  std::printf("decant-sound: %zu clips written to %s\n", clips.size(), out.c_str());
  return 0;
}
