// Random taps, hints and tubes at random frames on random catalogue levels, with
// every frame checked: counts stay within 0 to 4, no colour is made or lost, the bottles
// draw the session's board whenever no pour is in flight, and the landings, taken in
// order, are a legal sequence of single pours. The settled board is
// then handed to the exact solver; where it can still be solved, its solution is played
// through the same taps and must complete the level.
#include <cstdio>
#include <map>
#include <random>

#include "board_fixture.h"
#include "engine/camera.h"
#include "puzzle/GameManager.h"
#include "puzzle/solver.h"

namespace decant::testing {
namespace {

struct ColourKey {
  engine::Color c;
  bool operator<(const ColourKey& o) const {
    return std::tie(c.r, c.g, c.b, c.a) < std::tie(o.c.r, o.c.g, o.c.b, o.c.a);
  }
  bool operator==(const ColourKey& o) const { return c == o.c; }
};

using Stack = std::vector<engine::Color>;

Stack committed(const Bottlecontroller& b) {
  Stack layers = b.bottlecolors();
  layers.resize(static_cast<std::size_t>(b.numberofcolorsinbottle()));
  return layers;
}

class InterleavingTest : public BoardTest {
 protected:
  std::mt19937 rng{20261222};
  int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

  std::map<ColourKey, int> colour_totals() const {
    std::map<ColourKey, int> totals;
    for (auto* b : bottles())
      for (const auto& c : committed(*b)) ++totals[{c}];
    return totals;
  }

  // Checked after every frame.
  void check_invariants(const std::map<ColourKey, int>& expected_totals) {
    for (auto* b : bottles()) {
      ASSERT_GE(b->numberofcolorsinbottle(), 0);
      ASSERT_LE(b->numberofcolorsinbottle(), 4);
      ASSERT_GE(b->incoming_layers(), 0);
      ASSERT_LE(b->stack_count(), 4);
      if (b->filled()) {
        const Stack s = committed(*b);
        ASSERT_EQ(s.size(), 4u);
        ASSERT_TRUE(s[0] == s[1] && s[0] == s[2] && s[0] == s[3]);
      }
    }
    ASSERT_EQ(colour_totals(), expected_totals);
    // Once every pour is home the bottles draw exactly what the session holds.
    if (board().board_session.settled()) {
      ASSERT_EQ(board().animator().drawn_differs_from_session(), "");
    }
  }

  puzzle::Board core_board() const {
    std::map<ColourKey, puzzle::ColorId> ids;
    puzzle::Board out;
    for (auto* b : bottles()) {
      puzzle::BottleState s;
      s.count = b->numberofcolorsinbottle();
      s.filled = b->filled();
      for (int i = 0; i < s.count; ++i) {
        auto [it, fresh] = ids.emplace(ColourKey{b->bottlecolors()[static_cast<std::size_t>(i)]},
                                       static_cast<puzzle::ColorId>(ids.size()));
        s.layers[static_cast<std::size_t>(i)] = it->second;
      }
      out.push_back(s);
    }
    return out;
  }
};

TEST_F(InterleavingTest, RandomTapsAndHintsKeepEveryBottleTrue) {
  constexpr int kRuns = 1000;
  int solved_by_replay = 0, dead_ends = 0;
  for (int run = 0; run < kRuns; ++run) {
    const int level = 1 + below(1000);
    SCOPED_TRACE("run " + std::to_string(run) + ", level " + std::to_string(level));
    load_shipped(level);
    ASSERT_FALSE(bottles().empty());

    // The sequential model: every commit, in commit order, must be a legal single pour.
    std::map<const Bottlecontroller*, Stack> model;
    for (auto* b : bottles()) model[b] = committed(*b);
    bool model_ok = true;
    BoardAnimator::landing_observer = [&](const puzzle::PourInFlight& pour) {
      Stack& from = model[board().animator().bottle(pour.source)];
      Stack& to = model[board().animator().bottle(pour.target)];
      const int m = pour.layers;
      const puzzle::Rgba& rgba = board().board_session.colors()[pour.color];
      const engine::Color c{rgba.r, rgba.g, rgba.b, rgba.a};
      bool legal = m >= 1 && static_cast<int>(from.size()) >= m && to.size() + m <= 4 &&
                   (to.empty() || to.back() == c);
      for (int i = 0; legal && i < m; ++i) legal = from[from.size() - 1 - i] == c;
      model_ok &= legal;
      if (!legal) return;
      from.resize(from.size() - m);
      to.insert(to.end(), m, c);
    };
    const auto totals = colour_totals();

    const int actions = 6 + below(14);
    for (int a = 0; a < actions; ++a) {
      const int kind = below(20);
      const auto all = bottles();
      if (kind < 14) {
        tap_bottle(below(static_cast<int>(all.size())));
      } else if (kind < 18) {
        board().OnHintClick();
        frames(1);
      } else if (kind < 19) {
        tap_world({4.9f, 8.5f});  // empty space
      } else {
        board().Addcube();
        frames(1);
        for (auto* b : bottles()) model.try_emplace(b, committed(*b));
      }
      const int gap = below(4) == 0 ? below(60) : below(4);
      for (int f = 0; f < gap; ++f) {
        frames(1);
        check_invariants(totals);
        if (HasFatalFailure()) return;
      }
      check_invariants(totals);
      if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(settle(30));
    check_invariants(totals);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(model_ok);
    for (auto* b : bottles()) ASSERT_EQ(model[b], committed(*b));
    BoardAnimator::landing_observer = nullptr;

    // Drop a lifted bottle so the replay starts from no selection.
    if (GameManager::instance->firstbottle)
      tap_bottle([&] {
        const auto all = bottles();
        for (int i = 0; i < static_cast<int>(all.size()); ++i)
          if (all[i] == GameManager::instance->firstbottle) return i;
        return 0;
      }());
    const puzzle::SolveResult solution = puzzle::solve(core_board());
    ASSERT_NE(solution.status, puzzle::SolveStatus::kGaveUp) << solution.error;
    if (solution.status == puzzle::SolveStatus::kUnsolvable) {
      ++dead_ends;
      continue;
    }
    // Playing the whole solution costs a few thousand frames; one run in ten does it.
    if (run % 10 != 0) continue;
    for (const puzzle::Pour& p : solution.moves) {
      tap_bottle(p.source);
      tap_bottle(p.target);
      ASSERT_TRUE(bottle(p.source).is_pouring())
          << "solution pour " << p.source << " -> " << p.target;
      ASSERT_TRUE(settle());
    }
    EXPECT_EQ(board().CurrentfilledBottles(), board().TotalFillingBottles());
    ++solved_by_replay;
  }
  BoardAnimator::landing_observer = nullptr;
  std::printf("interleaving: %d runs, %d solutions played to the end, %d dead ends\n", kRuns,
              solved_by_replay, dead_ends);
  RecordProperty("solved_by_replay", solved_by_replay);
  RecordProperty("dead_ends", dead_ends);
  EXPECT_GT(solved_by_replay, kRuns / 20);
}

}  // namespace
}  // namespace decant::testing
