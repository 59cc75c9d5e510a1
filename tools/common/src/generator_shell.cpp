// The generators' shared shell: argument parsing, output folder and atomic file replacement.
#include "tools_common/generator_shell.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tools {

// Reads the arguments in order, so help or a bad argument ends the run before a folder is created,
// and the last of several --out options wins. The file writer beside it works on its own: it fills
// a neighbouring temporary file, then renames it.
int prepare_output(int argc, char** argv, const char* program, const char* help, std::string& out) {
  out = ".";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::puts(help);
      return 0;
    }
    // A final --out without a value fails this test and is reported below as incomplete.
    if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
      out = argv[++i];
      continue;
    }
    std::fprintf(stderr, "%s: unknown or incomplete argument '%s' (see --help)\n", program,
                 argv[i]);
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "%s: cannot create %s: %s\n", program, out.c_str(), ec.message().c_str());
    return 1;
  }
  return -1;
}

std::string write_file_atomically(const std::string& path, const std::string& text) {
  std::string part = path + ".part";
  {
    // The inner block closes the stream before the rename.
    std::ofstream f(part, std::ios::binary);
    f << text;
    if (!f.flush()) return "cannot write " + part;
  }
  std::error_code ec;
  std::filesystem::rename(part, path, ec);
  if (ec) return "cannot move " + part + " into place: " + ec.message();
  return "";
}

}  // namespace tools
