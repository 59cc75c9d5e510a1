// Difficulty figures and the canonical key of a board.
#include "puzzle/difficulty.h"

#include <algorithm>
#include <array>
#include <vector>

#include "puzzle/level_generator.h"

namespace puzzle {
namespace {

constexpr int kMaxRandomPours = 300;
// The dead ends random play meets need a few thousand boards at most to decide; the
// cap only stops a runaway search, and a board it leaves undecided counts as alive.
constexpr std::uint64_t kDecideCap = 400'000;

bool changes_something(const Board& board, std::size_t i, std::size_t j) {
  // A one-colour bottle poured whole into an empty one only swaps the two.
  return i != j && can_pour(board[i], board[j]) &&
         !(board[j].count == 0 && top_run(board[i]) == board[i].count);
}

// True when the game reached a dead board.
bool random_game_dies(Board board, SplitMix64& random) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> legal;
  for (int pour = 0; pour < kMaxRandomPours; ++pour) {
    if (is_sorted(board)) return false;
    legal.clear();
    for (std::size_t i = 0; i < board.size(); ++i)
      for (std::size_t j = 0; j < board.size(); ++j)
        if (changes_something(board, i, j))
          legal.emplace_back(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j));
    if (legal.empty()) return true;
    const auto [source, target] = legal[random.below(legal.size())];
    apply_pour(board[source], board[target]);
  }
  if (is_sorted(board)) return false;
  return decide_solvable(board, kDecideCap).status == SolveStatus::kUnsolvable;
}

}  // namespace

double difficulty_score(int pours, double dead_share) {
  return pours * (1.0 + dead_share);
}

double dead_end_share(const Board& board, int games, std::uint64_t seed) {
  if (games <= 0) return 0.0;
  SplitMix64 random(seed);
  int dead = 0;
  for (int game = 0; game < games; ++game) dead += random_game_dies(board, random);
  return static_cast<double>(dead) / games;
}

std::uint64_t board_seed(const Board& board) {
  std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
  auto mix = [&](std::uint64_t byte) { hash = (hash ^ byte) * 0x100000001B3ull; };
  for (const BottleState& bottle : board) {
    mix(static_cast<std::uint64_t>(bottle.count));
    for (int i = 0; i < bottle.count; ++i) mix(bottle.layers[static_cast<std::size_t>(i)]);
  }
  return hash;
}

Difficulty measure_difficulty(const Board& board, int games, const SolveOptions& options) {
  Difficulty figures;
  const SolveResult result = solve(board, options);
  figures.status = result.status;
  figures.shortest = result.shortest;
  figures.explored = result.explored;
  if (result.status != SolveStatus::kSolved) return figures;
  figures.pours = static_cast<int>(result.moves.size());
  figures.dead_share = dead_end_share(board, games, board_seed(board));
  figures.score = difficulty_score(figures.pours, figures.dead_share);
  return figures;
}

namespace {

// Search for the smallest concatenation of bottle texts. Each bottle's text is its
// renamed layers then a terminator above every colour, so no text is a prefix of
// another and the smallest next text decides; only ties branch.
class CanonicalSearch {
 public:
  explicit CanonicalSearch(const Board& board) {
    for (const BottleState& bottle : board)
      bottles_.emplace_back(bottle.layers.begin(), bottle.layers.begin() + bottle.count);
    used_.assign(bottles_.size(), false);
    names_.fill(kUnnamed);
  }

  std::string run() {
    std::string text;
    step(text, 0);
    return best_;
  }

 private:
  static constexpr char kUnnamed = 0;
  static constexpr char kEnd = '|';  // above 'a' + any colour

  std::string text_of(const std::vector<ColorId>& layers, std::array<char, 256>& names,
                      char& next) const {
    std::string out;
    for (ColorId c : layers) {
      if (names[c] == kUnnamed) names[c] = next++;
      out += names[c];
    }
    out += kEnd;
    return out;
  }

  void step(std::string& text, char next) {
    if (!best_.empty() && best_.compare(0, text.size(), text) < 0) return;
    std::string smallest;
    std::vector<std::size_t> ties;
    for (std::size_t b = 0; b < bottles_.size(); ++b) {
      if (used_[b]) continue;
      std::array<char, 256> names = names_;
      char n = static_cast<char>('a' + next);
      std::string piece = text_of(bottles_[b], names, n);
      if (ties.empty() || piece < smallest) {
        smallest = piece;
        ties.assign(1, b);
      } else if (piece == smallest) {
        ties.push_back(b);
      }
    }
    if (ties.empty()) {
      if (best_.empty() || text < best_) best_ = text;
      return;
    }
    for (std::size_t t = 0; t < ties.size(); ++t) {
      const std::size_t b = ties[t];
      // Bottles with equal layers lead to equal texts: one of them is enough.
      if (std::any_of(ties.begin(), ties.begin() + static_cast<std::ptrdiff_t>(t),
                      [&](std::size_t earlier) { return bottles_[earlier] == bottles_[b]; }))
        continue;
      const std::array<char, 256> saved = names_;
      char n = static_cast<char>('a' + next);
      text_of(bottles_[b], names_, n);
      used_[b] = true;
      text += smallest;
      step(text, static_cast<char>(n - 'a'));
      text.resize(text.size() - smallest.size());
      used_[b] = false;
      names_ = saved;
    }
  }

  std::vector<std::vector<ColorId>> bottles_;
  std::vector<bool> used_;
  std::array<char, 256> names_{};
  std::string best_;
};

}  // namespace

std::string canonical_key(const Board& board) {
  return CanonicalSearch(board).run();
}

}  // namespace puzzle
