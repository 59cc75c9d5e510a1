// The difficulty curve as a picture: per band of levels, the mean shortest solution, the
// share of random games that reach a dead board and the difficulty that orders the
// catalogue, drawn as three lines over the per-level values. Written with libpng; no
// text, so the caption sits beside it.
#pragma once

#include <string>
#include <vector>

namespace levels_tool {

struct LevelFigures {
  int pours = 0;            // shortest solution
  double dead_rate = 0.0;   // 0 to 1
  double difficulty = 0.0;  // difficulty_score(), 0 to about 100
};

// Writes a PNG of `width` x `height` pixels; `band` levels per band. Returns an empty
// string on success, else the problem.
std::string write_difficulty_chart(const std::string& path, const std::vector<LevelFigures>& levels,
                                   int band, int width = 1200, int height = 500);

}  // namespace levels_tool
