// The command-line shell of the asset generators: `--help`/`--out DIR` parsing, the output
// folder, and replacing a file so a failed run never leaves half a file in its place.
#pragma once

#include <string>

namespace tools {

// Parses `--help`/`-h` and `--out DIR` (default "."), then creates DIR. Returns -1 when the
// generator should go on and write into `out`; otherwise the exit code to finish with, after
// printing `help` (0) or reporting the problem on stderr prefixed with `program` (1 or 2).
int prepare_output(int argc, char** argv, const char* program, const char* help, std::string& out);

// Writes `text` to `path` through `path.part` renamed over it. Returns "" on success or
// what went wrong, without the program prefix.
std::string write_file_atomically(const std::string& path, const std::string& text);

}  // namespace tools
