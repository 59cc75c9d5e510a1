// A* over packed board states. A bottle packs into 16 bits, one nibble per layer from
// the bottom (0 = no layer, colours 1-15), and a state is its bottles sorted, since
// bottle order never changes what can be solved. Successors skip pours that only
// permute bottles, so an exhausted search is an exact proof of unsolvability.
#include "puzzle/solver.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace puzzle {
namespace {

constexpr int kMaxBottles = 16;
constexpr int kMaxColors = 15;

using Code = std::uint16_t;

struct State {
  std::array<Code, kMaxBottles> bottles{};  // sorted descending; empty bottles last
  friend bool operator==(const State&, const State&) = default;
};

// Per packed bottle: layer count, top colour, top run length, number of runs.
struct CodeInfo {
  std::uint8_t count = 0;
  std::uint8_t top = 0;
  std::uint8_t run = 0;
  std::uint8_t runs = 0;
};

const std::array<CodeInfo, 65536>& code_table() {
  static const std::array<CodeInfo, 65536> table = [] {
    std::array<CodeInfo, 65536> t{};
    for (unsigned code = 0; code < 65536; ++code) {
      CodeInfo info;
      int layer[4];
      for (int i = 0; i < 4; ++i) layer[i] = (code >> (4 * i)) & 0xF;
      while (info.count < 4 && layer[info.count] != 0) ++info.count;
      if (info.count > 0) {
        info.top = static_cast<std::uint8_t>(layer[info.count - 1]);
        info.run = 1;
        while (info.run < info.count && layer[info.count - 1 - info.run] == info.top) ++info.run;
        info.runs = 1;
        for (int i = 1; i < info.count; ++i)
          if (layer[i] != layer[i - 1]) ++info.runs;
      }
      t[code] = info;
    }
    return t;
  }();
  return table;
}

bool complete(const CodeInfo& info) {
  return info.count == 4 && info.run == 4;
}

// Pours source into target when the rules allow it; returns the layers moved.
int pour(Code& source, Code& target, const std::array<CodeInfo, 65536>& table) {
  const CodeInfo& s = table[source];
  const CodeInfo& t = table[target];
  if (s.count == 0 || complete(s) || t.count == 4) return 0;
  if (t.count > 0 && t.top != s.top) return 0;
  int moved = layers_to_move(s.run, t.count);
  for (int i = 0; i < moved; ++i) {
    source = static_cast<Code>(source & ~(0xFu << (4 * (s.count - 1 - i))));
    target = static_cast<Code>(target | (static_cast<unsigned>(s.top) << (4 * (t.count + i))));
  }
  return moved;
}

void sort_state(State& state, int n) {
  // Insertion sort: a pour changes two bottles of an already sorted array.
  for (int i = 1; i < n; ++i) {
    Code value = state.bottles[i];
    int j = i;
    while (j > 0 && state.bottles[j - 1] < value) {
      state.bottles[j] = state.bottles[j - 1];
      --j;
    }
    state.bottles[j] = value;
  }
}

int lower_bound_of(const State& state, int n, const std::array<CodeInfo, 65536>& table) {
  int runs = 0;
  unsigned bottoms = 0;
  for (int i = 0; i < n; ++i) {
    runs += table[state.bottles[i]].runs;
    if (state.bottles[i] != 0) bottoms |= 1u << (state.bottles[i] & 0xF);
  }
  return runs - std::popcount(bottoms);
}

bool sorted(const State& state, int n, const std::array<CodeInfo, 65536>& table) {
  for (int i = 0; i < n; ++i)
    if (state.bottles[i] != 0 && !complete(table[state.bottles[i]])) return false;
  return true;
}

bool has_pour(const State& state, int n, const std::array<CodeInfo, 65536>& table) {
  for (int i = 0; i < n; ++i) {
    const CodeInfo& s = table[state.bottles[i]];
    if (s.count == 0 || complete(s)) continue;
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      const CodeInfo& t = table[state.bottles[j]];
      if (t.count == 0) {
        if (s.runs > 1) return true;  // a single run into an empty bottle changes nothing
      } else if (t.count < 4 && t.top == s.top) {
        return true;
      }
    }
  }
  return false;
}

std::uint64_t hash_of(const State& state) {
  std::uint64_t words[4];
  std::memcpy(words, state.bottles.data(), sizeof words);
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t w : words) {
    h ^= w + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return h;
}

struct Node {
  State state;
  std::uint32_t parent;
  std::uint16_t g;
  std::uint16_t h;
  bool closed;
};

// Open-addressing set of node indices keyed by state.
class StateIndex {
 public:
  explicit StateIndex(const std::vector<Node>& nodes) : nodes_(nodes) {
    slots_.assign(1u << 16, 0);
  }

  // Returns the slot for `state`: holding its node index + 1, or 0 when absent.
  std::uint32_t& slot(const State& state) {
    std::size_t mask = slots_.size() - 1;
    std::size_t i = hash_of(state) & mask;
    while (slots_[i] != 0 && !(nodes_[slots_[i] - 1].state == state)) i = (i + 1) & mask;
    return slots_[i];
  }

  void grow_if_needed(std::size_t stored) {
    if (stored * 2 < slots_.size()) return;
    std::vector<std::uint32_t> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, 0);
    for (std::uint32_t entry : old)
      if (entry != 0) slot(nodes_[entry - 1].state) = entry;
  }

 private:
  const std::vector<Node>& nodes_;
  std::vector<std::uint32_t> slots_;
};

struct SearchOutcome {
  SolveStatus status = SolveStatus::kGaveUp;
  std::uint32_t goal = 0;
  std::uint64_t explored = 0;
  std::uint64_t dead_ends = 0;
};

// Best-first search on f = g + weight * h. With weight 1 the bound is consistent and
// the first goal expanded is at the shortest depth.
// `surplus` is the runs a sorted board still has beyond one per colour (colours with
// eight or twelve layers end in two or three bottles); it keeps the bound admissible.
SearchOutcome search(const State& start, int n, int surplus, int weight, std::uint64_t budget,
                     std::vector<Node>& nodes) {
  const auto& table = code_table();
  auto bound = [&](const State& state) {
    return static_cast<std::uint16_t>(std::max(0, lower_bound_of(state, n, table) - surplus));
  };
  SearchOutcome outcome;
  nodes.clear();
  StateIndex index(nodes);
  // Open list: one stack per f value; popping the back prefers the newest, deepest nodes.
  std::vector<std::vector<std::pair<std::uint32_t, std::uint16_t>>> open;
  auto push = [&](std::uint32_t node) {
    std::size_t f = nodes[node].g + static_cast<std::size_t>(weight) * nodes[node].h;
    if (open.size() <= f) open.resize(f + 1);
    open[f].emplace_back(node, nodes[node].g);
  };
  nodes.push_back({start, UINT32_MAX, 0, bound(start), false});
  index.slot(start) = 1;
  push(0);
  std::size_t lowest = 0;
  while (true) {
    while (lowest < open.size() && open[lowest].empty()) ++lowest;
    if (lowest >= open.size()) {
      outcome.status = SolveStatus::kUnsolvable;
      return outcome;
    }
    auto [current, g] = open[lowest].back();
    open[lowest].pop_back();
    if (nodes[current].closed || nodes[current].g != g) continue;
    nodes[current].closed = true;
    ++outcome.explored;
    if (nodes[current].h == 0 && sorted(nodes[current].state, n, table)) {
      outcome.status = SolveStatus::kSolved;
      outcome.goal = current;
      return outcome;
    }
    const State state = nodes[current].state;
    int first_empty = n;
    for (int i = 0; i < n; ++i)
      if (state.bottles[i] == 0) {
        first_empty = i;
        break;
      }
    for (int i = 0; i < first_empty; ++i) {
      if (i > 0 && state.bottles[i] == state.bottles[i - 1]) continue;  // same as bottle i-1
      const CodeInfo& s = table[state.bottles[i]];
      if (complete(s)) continue;
      for (int j = 0; j < n; ++j) {
        if (j == i || (j > first_empty)) continue;
        if (j > 0 && j - 1 != i && state.bottles[j] == state.bottles[j - 1]) continue;
        if (j == first_empty && s.runs == 1) continue;  // only moves the bottle
        State next = state;
        if (pour(next.bottles[i], next.bottles[j], table) == 0) continue;
        sort_state(next, n);
        std::uint16_t next_g = static_cast<std::uint16_t>(g + 1);
        std::uint32_t& slot = index.slot(next);
        if (slot != 0) {
          Node& known = nodes[slot - 1];
          if (next_g < known.g) {
            known.g = next_g;
            known.parent = current;
            known.closed = false;
            push(slot - 1);
            if (lowest > next_g + static_cast<std::size_t>(weight) * known.h)
              lowest = next_g + static_cast<std::size_t>(weight) * known.h;
          }
          continue;
        }
        std::uint16_t h = bound(next);
        std::uint32_t id = static_cast<std::uint32_t>(nodes.size());
        if (nodes.size() >= budget) return outcome;  // gave up
        nodes.push_back({next, current, next_g, h, false});
        slot = id + 1;
        index.grow_if_needed(nodes.size());
        if (!has_pour(next, n, table) && !sorted(next, n, table)) {
          ++outcome.dead_ends;
          nodes[id].closed = true;
          continue;
        }
        push(id);
        std::size_t f = next_g + static_cast<std::size_t>(weight) * h;
        if (f < lowest) lowest = f;
      }
    }
  }
}

}  // namespace

int pours_lower_bound(const Board& board) {
  // Reuse the packed form so the bound has one definition.
  State state;
  std::vector<ColorId> colors;
  int n = std::min<int>(static_cast<int>(board.size()), kMaxBottles);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < board[i].count && k < 4; ++k) {
      auto it = std::find(colors.begin(), colors.end(), board[i].layers[k]);
      if (it == colors.end()) it = colors.insert(colors.end(), board[i].layers[k]);
      int id = static_cast<int>(it - colors.begin()) + 1;
      state.bottles[i] = static_cast<Code>(state.bottles[i] | ((id & 0xF) << (4 * k)));
    }
  return lower_bound_of(state, n, code_table());
}

namespace {

enum class Encoded { kReady, kUnsolvable, kError };

// Packs the board in its given order; colours are numbered 1-15 by first appearance.
// `surplus` receives the runs a sorted board has beyond one per colour.
Encoded encode(const Board& board, State& original, int& surplus, std::string& error) {
  const int n = static_cast<int>(board.size());
  if (n > kMaxBottles) {
    error = "the solver handles at most " + std::to_string(kMaxBottles) + " bottles";
    return Encoded::kError;
  }
  std::vector<ColorId> colors;
  original = State{};
  for (int i = 0; i < n; ++i) {
    const BottleState& bottle = board[i];
    if (bottle.count < 0 || bottle.count > kBottleCapacity) {
      error = "bottle " + std::to_string(i + 1) + " holds a layer count outside 0-4";
      return Encoded::kError;
    }
    for (int k = 0; k < bottle.count; ++k) {
      auto it = std::find(colors.begin(), colors.end(), bottle.layers[k]);
      if (it == colors.end()) {
        if (static_cast<int>(colors.size()) == kMaxColors) {
          error = "the solver handles at most " + std::to_string(kMaxColors) + " colours";
          return Encoded::kError;
        }
        it = colors.insert(colors.end(), bottle.layers[k]);
      }
      int id = static_cast<int>(it - colors.begin()) + 1;
      original.bottles[i] = static_cast<Code>(original.bottles[i] | (id << (4 * k)));
    }
  }
  // A colour whose layers cannot make whole bottles can never be sorted.
  std::vector<int> layers_of(colors.size() + 1, 0);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 4; ++k) ++layers_of[(original.bottles[i] >> (4 * k)) & 0xF];
  surplus = 0;
  for (std::size_t c = 1; c < layers_of.size(); ++c) {
    if (layers_of[c] % kBottleCapacity != 0) return Encoded::kUnsolvable;
    surplus += layers_of[c] / kBottleCapacity - 1;
  }
  return Encoded::kReady;
}

}  // namespace

SolveResult solve(const Board& board, const SolveOptions& options) {
  SolveResult result;
  const auto& table = code_table();
  const int n = static_cast<int>(board.size());
  State original;
  int surplus = 0;
  switch (encode(board, original, surplus, result.error)) {
    case Encoded::kError:
      return result;
    case Encoded::kUnsolvable:
      result.status = SolveStatus::kUnsolvable;
      return result;
    case Encoded::kReady:
      break;
  }
  State start = original;
  sort_state(start, n);

  std::vector<Node> nodes;
  SearchOutcome outcome = search(start, n, surplus, 1, options.shortest_budget, nodes);
  result.shortest = outcome.status == SolveStatus::kSolved;
  if (outcome.status == SolveStatus::kGaveUp) {
    std::uint64_t spent = outcome.explored;
    outcome = search(start, n, surplus, 4, options.max_states, nodes);
    outcome.explored += spent;
  }
  result.status = outcome.status;
  result.explored = outcome.explored;
  result.dead_ends = outcome.dead_ends;
  if (outcome.status == SolveStatus::kGaveUp) {
    result.error = "no answer within " + std::to_string(options.max_states) + " states";
    return result;
  }
  if (outcome.status != SolveStatus::kSolved) return result;

  std::vector<std::uint32_t> path;
  for (std::uint32_t at = outcome.goal; at != UINT32_MAX; at = nodes[at].parent) path.push_back(at);
  std::reverse(path.begin(), path.end());
  // Replay on the bottles in their given order to name each pour by board index.
  State actual = original;
  for (std::size_t step = 1; step < path.size(); ++step) {
    const State& wanted = nodes[path[step]].state;
    bool found = false;
    for (int i = 0; i < n && !found; ++i)
      for (int j = 0; j < n && !found; ++j) {
        if (i == j) continue;
        State next = actual;
        if (pour(next.bottles[i], next.bottles[j], table) == 0) continue;
        State sorted = next;
        sort_state(sorted, n);
        if (sorted == wanted) {
          result.moves.push_back({i, j});
          actual = next;
          found = true;
        }
      }
    if (!found) {  // cannot happen: every path step is one pour
      result.status = SolveStatus::kGaveUp;
      result.error = "internal error: solution replay failed";
      result.moves.clear();
      return result;
    }
  }
  return result;
}

}  // namespace puzzle

// --- Deciding solvability alone ---------------------------------------------------

namespace puzzle {
namespace {

// Every complete bottle packs to one code: it is inert, and no other layer can join it,
// so which colour it holds no longer matters.
constexpr Code kDone = 0xFFFF;

// Open-addressing set of whole states (no false merges); the all-empty state marks a
// free slot, which is safe because an all-empty board is sorted before any search.
class StateSet {
 public:
  void clear() {
    // Small to start: most searches store a few hundred boards, and the set is cleared
    // for every one of them.
    slots_.assign(1u << 8, State{});
    stored_ = 0;
  }
  std::size_t size() const { return stored_; }
  // Adds `state`; false when it was there already.
  bool insert(const State& state) {
    if ((stored_ + 1) * 2 > slots_.size()) grow();
    return place(state);
  }

 private:
  bool place(const State& state) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash_of(state) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == State{}) {
        slots_[i] = state;
        ++stored_;
        return true;
      }
      if (slots_[i] == state) return false;
    }
  }
  void grow() {
    std::vector<State> old(slots_.size() * 2, State{});
    old.swap(slots_);
    stored_ = 0;
    for (const State& state : old)
      if (!(state == State{})) place(state);
  }

  std::vector<State> slots_;
  std::size_t stored_ = 0;
};

}  // namespace

DecideResult decide_solvable(const Board& board, std::uint64_t max_states) {
  DecideResult result;
  const auto& table = code_table();
  const int n = static_cast<int>(board.size());
  State start;
  int surplus = 0;
  switch (encode(board, start, surplus, result.error)) {
    case Encoded::kError:
      result.status = SolveStatus::kGaveUp;
      return result;
    case Encoded::kUnsolvable:
      result.status = SolveStatus::kUnsolvable;
      return result;
    case Encoded::kReady:
      break;
  }
  for (int i = 0; i < n; ++i)
    if (complete(table[start.bottles[i]])) start.bottles[i] = kDone;
  sort_state(start, n);
  if (sorted(start, n, table)) {
    result.status = SolveStatus::kSolved;
    return result;
  }

  // Greedy best first: the board with the fewest pours left by the lower bound is
  // taken next (the newest among equals), which finds a solution of a solvable board
  // quickly; an exhausted search has seen every board reachable from the start and
  // proves it unsolvable.
  thread_local StateSet seen;
  thread_local std::vector<std::vector<State>> open;
  for (auto& bucket : open) bucket.clear();
  seen.clear();
  seen.insert(start);
  auto push = [&](const State& state) {
    const std::size_t bound = static_cast<std::size_t>(lower_bound_of(state, n, table));
    if (open.size() <= bound) open.resize(bound + 1);
    open[bound].push_back(state);
    return bound;
  };
  std::size_t lowest = push(start);
  while (true) {
    while (lowest < open.size() && open[lowest].empty()) ++lowest;
    if (lowest >= open.size()) break;
    const State state = open[lowest].back();
    open[lowest].pop_back();
    int first_empty = n;
    for (int i = 0; i < n; ++i)
      if (state.bottles[i] == 0) {
        first_empty = i;
        break;
      }
    for (int i = 0; i < first_empty; ++i) {
      if (i > 0 && state.bottles[i] == state.bottles[i - 1]) continue;
      const CodeInfo& s = table[state.bottles[i]];
      if (complete(s)) continue;
      for (int j = 0; j <= first_empty && j < n; ++j) {
        if (j == i) continue;
        if (j > 0 && j - 1 != i && j < first_empty && state.bottles[j] == state.bottles[j - 1])
          continue;
        const CodeInfo& t = table[state.bottles[j]];
        if (j == first_empty) {
          if (s.runs == 1) continue;  // only moves the bottle
        } else if (t.count == 4 || t.top != s.top) {
          continue;
        }
        State next = state;
        if (pour(next.bottles[i], next.bottles[j], table) == 0) continue;
        if (complete(table[next.bottles[j]])) next.bottles[j] = kDone;
        sort_state(next, n);
        if (sorted(next, n, table)) {
          result.status = SolveStatus::kSolved;
          result.states = seen.size() + 1;
          return result;
        }
        if (!seen.insert(next)) continue;
        if (seen.size() >= max_states) {
          result.status = SolveStatus::kGaveUp;
          result.states = seen.size();
          result.error = "no answer within " + std::to_string(max_states) + " states";
          return result;
        }
        lowest = std::min(lowest, push(next));
      }
    }
  }
  result.status = SolveStatus::kUnsolvable;
  result.states = seen.size();
  return result;
}

}  // namespace puzzle
