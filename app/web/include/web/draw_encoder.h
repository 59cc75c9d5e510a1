// The draw list as one flat array of floats the page reads each frame without any
// parsing; names and texts travel as numbers into a string table the page caches.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/draw_list.h"

namespace web {

// Layout (every value a float; the page's reader in shell/game.js follows it):
//   header: version, string generation, screen w, h, clear rgba, camera x, y,
//           half height, camera viewport x, y, w, h, world count, interface count
//   world sprite: 0, sprite, matrix a b c d tx ty, rgba, flip x, flip y, liquid,
//                 [liquid: fill, size, four colours rgba]
//   world line:   1, n, n points x y, start width, end width, rgba, end rgba
//   interface:    kind (0 image, 1 text), space (0 world, 1 screen), matrix (6),
//                 rect x y w h, rgba, opacity, clipped, clip x y w h, sprite, fill,
//                 [text: font size, alignment, smallest text size in CSS px,
//                  right to left, run count, runs (text, rgba)]
// Strings are indices into strings(); -1 is "none".
class DrawEncoder {
 public:
  static constexpr int version = 1;
  const std::vector<float>& encode(const engine::DrawList& list);

  std::size_t encode_size() const { return out_.size(); }
  const std::string* string_at(int index) const;
  // Bumped when the table is emptied (it would otherwise grow with every changing
  // label); the page then drops its cache.
  int generation() const { return generation_; }

 private:
  float intern(const std::string& text);

  std::vector<float> out_;
  std::unordered_map<std::string, int> ids_;
  std::vector<std::string> strings_;
  int generation_ = 0;
};

}  // namespace web
