// The board session: undo against a table of pours, the overlapping-pour rule, the
// hint's pick, saving, whole levels played to their completion, and random
// interleavings of pours checked at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "puzzle/board_session.h"
#include "puzzle/level_catalogue.h"
#include "puzzle/solver.h"

namespace puzzle {
namespace {

// "ABB|C||" = three bottles: bottom A then B B; C; empty. One letter per layer; a
// bottle ending in '!' is filled.
Board board(const std::string& text) {
  Board result(1);
  for (char c : text) {
    if (c == '|') {
      result.emplace_back();
    } else if (c == '!') {
      result.back().filled = true;
    } else {
      BottleState& b = result.back();
      b.layers[b.count++] = static_cast<ColorId>(c - 'A');
    }
  }
  return result;
}

BoardSession session(const std::string& text, int filling = 1) {
  std::vector<Rgba> colors;
  for (int c = 0; c < 12; ++c) colors.push_back({c / 12.0f, 0.5f, 1.0f - c / 12.0f, 1.0f});
  return BoardSession(board(text), colors, filling);
}

// The committed stacks, in the same notation; a filled bottle ends in '!'.
std::string text_of(const BoardSession& s) {
  std::string out;
  for (int i = 0; i < s.size(); ++i) {
    if (i) out += '|';
    for (int k = 0; k < s.bottle(i).count; ++k)
      out += static_cast<char>('A' + s.bottle(i).layers[k]);
    if (s.bottle(i).filled) out += '!';
  }
  return out;
}

// Begin, land and commit at once; the pour must be allowed.
void pour(BoardSession& s, int source, int target) {
  const int id = s.begin_pour(source, target);
  ASSERT_NE(id, 0) << "refused " << source << " -> " << target << " on " << text_of(s);
  ASSERT_TRUE(s.land_pour(id).landed);
  ASSERT_TRUE(s.commit_pour(id));
}

TEST(BoardSessionUndo, PutsBackExactlyWhatEachPourMoved) {
  struct Case {
    const char* name;
    const char* start;
    std::vector<Pour> pours;
    const char* after;
  };
  const Case cases[] = {
      {"run into an empty bottle", "ABB|C|", {{0, 2}}, "A|C|BB"},
      {"partial run, limited by room", "ABB|CCB|", {{0, 1}}, "AB|CCBB|"},
      {"run onto a matching top", "CBB|AB|", {{0, 1}}, "C|ABBB|"},
      {"single layer onto a match", "AB|CB|", {{0, 1}}, "A|CBB|"},
      {"back and forth", "BB||", {{0, 1}, {1, 0}}, "BB||"},
      {"emptying a bottle", "BB|AB|", {{0, 1}}, "|ABBB|"},
      {"several pours", "ACB|BCA||", {{0, 2}, {1, 3}, {1, 0}, {1, 2}}, "ACC||BB|A"},
      {"a pour that would refuse its reverse", "ABB|A|", {{0, 2}, {0, 1}}, "|AA|BB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSession s = session(c.start);
    std::vector<BoardSession> before;
    for (const Pour& p : c.pours) {
      before.push_back(s);
      pour(s, p.source, p.target);
    }
    EXPECT_EQ(text_of(s), c.after);
    while (!before.empty()) {
      ASSERT_EQ(s.check_undo(), UndoRefusal::kNone);
      ASSERT_TRUE(s.undo());
      // Bottles, slots above the stacks and flags alike; only the record and the pour
      // ids moved on.
      EXPECT_EQ(s.bottles(), before.back().bottles());
      EXPECT_EQ(s.undo_record(), before.back().undo_record());
      before.pop_back();
    }
    EXPECT_EQ(text_of(s), c.start);
    EXPECT_EQ(s.check_undo(), UndoRefusal::kNothingToUndo);
    EXPECT_FALSE(s.undo());
  }
}

TEST(BoardSessionUndo, RefusedWhilePouringAndPastAFillingPour) {
  BoardSession s = session("ABBB|B|CC|C|", 1);
  pour(s, 2, 4);  // CC into the empty bottle: undoable
  const int id = s.begin_pour(0, 1);
  EXPECT_EQ(s.check_undo(), UndoRefusal::kPourInFlight);
  EXPECT_FALSE(s.undo());
  const LandResult landed = s.land_pour(id);
  EXPECT_TRUE(landed.target_filled);
  EXPECT_TRUE(landed.level_complete);
  // Landed but not home: still in flight.
  EXPECT_EQ(s.check_undo(), UndoRefusal::kPourInFlight);
  ASSERT_TRUE(s.commit_pour(id));
  EXPECT_EQ(text_of(s), "A|BBBB!||C|CC");
  EXPECT_EQ(s.check_undo(), UndoRefusal::kFilledBottle);
  // Pours after the filling one can be put back, down to it and no further.
  pour(s, 3, 4);
  EXPECT_TRUE(s.undo());
  EXPECT_EQ(text_of(s), "A|BBBB!||C|CC");
  EXPECT_EQ(s.check_undo(), UndoRefusal::kFilledBottle);
  EXPECT_EQ(s.filled_count(), 1);
}

TEST(BoardSessionUndo, ResetClearsTheRecordAndATubeStays) {
  BoardSession s = session("AB|BA|");
  ASSERT_TRUE(s.add_tube());
  pour(s, 0, 3);
  EXPECT_TRUE(s.undo());
  EXPECT_EQ(s.size(), 4);  // the tube is not taken back
  EXPECT_EQ(s.extra_tubes(), 1);
  EXPECT_EQ(s.check_undo(), UndoRefusal::kNothingToUndo);
  pour(s, 1, 3);
  pour(s, 1, 2);
  s.reset();
  EXPECT_EQ(text_of(s), "AB|BA|");
  EXPECT_EQ(s.extra_tubes(), 0);
  EXPECT_EQ(s.check_undo(), UndoRefusal::kNothingToUndo);
  // The board holds sixteen bottles at most.
  for (int i = 3; i < kMaxSessionBottles; ++i) EXPECT_TRUE(s.add_tube());
  EXPECT_FALSE(s.add_tube());
}

TEST(BoardSessionPours, OverlappingPoursFollowTheRule) {
  // Bottle 1 receives a B from bottle 0 while that pour is in flight.
  BoardSession s = session("AB|CB|B|DD|", 1);
  const int first = s.begin_pour(0, 1);
  ASSERT_NE(first, 0);
  EXPECT_EQ(s.bottle(1).stack(), 3);
  EXPECT_EQ(s.check_pour(0, 4), PourRefusal::kSourcePouring);  // one pour at a time
  EXPECT_EQ(s.check_pour(3, 0), PourRefusal::kTargetPouring);  // a source receives nothing
  EXPECT_EQ(s.check_pour(3, 1), PourRefusal::kColourDiffers);  // reserved top is B
  // A second pour of the same colour into the room left.
  const int second = s.begin_pour(2, 1);
  ASSERT_NE(second, 0);
  EXPECT_EQ(s.bottle(1).stack(), 4);
  EXPECT_EQ(s.check_pour(3, 1), PourRefusal::kTargetFull);
  // Arriving liquid does not complete bottle 1 (C B B B): it may pour its reserved top.
  EXPECT_EQ(s.layers_to_pour(1, 4), 3);
  const int third = s.begin_pour(1, 4);
  ASSERT_NE(third, 0);
  EXPECT_FALSE(s.can_land(third));  // waits for what bottle 1 receives
  EXPECT_FALSE(s.land_pour(third).landed);
  EXPECT_FALSE(s.commit_pour(second));      // not landed yet
  EXPECT_TRUE(s.land_pour(second).landed);  // landings in any order the rule allows
  EXPECT_FALSE(s.can_land(third));
  EXPECT_TRUE(s.land_pour(first).landed);
  EXPECT_TRUE(s.land_pour(third).landed);
  EXPECT_EQ(text_of(s), "A|C||DD|BBB");
  for (int id : {first, second, third}) EXPECT_TRUE(s.commit_pour(id));
  EXPECT_TRUE(s.settled());

  // A bottle whose arriving liquid completes it will be capped: it may not pour.
  BoardSession capped = session("B|BBB|C|");
  ASSERT_NE(capped.begin_pour(0, 1), 0);
  EXPECT_EQ(capped.check_pour(1, 3), PourRefusal::kSourceCompletedByArrival);
  // Empty bottles, filled bottles and self-pours.
  BoardSession plain = session("|AAAA|B|A");
  EXPECT_EQ(plain.check_pour(0, 2), PourRefusal::kSourceEmpty);
  EXPECT_EQ(plain.check_pour(2, 2), PourRefusal::kSameBottle);
  EXPECT_EQ(plain.check_pour(2, 9), PourRefusal::kNoSuchBottle);
  EXPECT_EQ(plain.check_pour(2, 1), PourRefusal::kTargetFull);
  // An authored bottle of four equal layers is not filled and may pour.
  EXPECT_EQ(plain.check_pour(1, 0), PourRefusal::kNone);
}

TEST(BoardSessionPours, SettleAllLandsWaitingPoursAfterWhatTheyWaitFor) {
  BoardSession s = session("AB|CB|DD||");
  ASSERT_NE(s.begin_pour(0, 1), 0);
  ASSERT_NE(s.begin_pour(1, 3), 0);  // waits for the B on its way into bottle 1
  s.settle_all();
  EXPECT_TRUE(s.settled());
  EXPECT_EQ(text_of(s), "A|C|DD|BB|");
  EXPECT_EQ(s.undo_record().size(), 2u);
}

TEST(BoardSessionHint, FirstAllowedPairInBoardOrder) {
  struct Case {
    const char* name;
    const char* board;
    std::vector<int> order;
    std::optional<Pour> expected;
  };
  const Case cases[] = {
      {"a matching top before an empty bottle", "AAB|B||AAAA!", {}, Pour{0, 1}},
      {"filled bottles neither pour nor receive", "AAAA!|A|B|", {}, Pour{1, 3}},
      {"a pour that does not help", "A||B", {}, Pour{0, 1}},
      {"nothing is allowed", "ABAB|BABA", {}, std::nullopt},
      {"board order decides", "A||B", {2, 1, 0}, Pour{2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSession s = session(c.board);
    EXPECT_EQ(s.hint_pour(c.order), c.expected);
  }
  // Pouring bottles and bottles still receiving are not pouring candidates.
  BoardSession s = session("AB|CB||");
  ASSERT_NE(s.begin_pour(0, 1), 0);
  EXPECT_EQ(s.hint_pour(), std::nullopt);
}

TEST(BoardSessionSaving, JsonRoundTripMidPour) {
  Catalogue catalogue;
  std::string error;
  ASSERT_TRUE(
      load_catalogue(std::string(DECANT_DATA_DIR) + "/levels/levels.json", catalogue, error))
      << error;
  BoardSession s = BoardSession::from_level(catalogue.levels.Levels.at(40));
  ASSERT_TRUE(s.add_tube());
  // A few pours landed, one in flight, one landed but not home.
  int begun = 0;
  for (int step = 0; step < 40 && begun < 5; ++step)
    if (auto hint = s.hint_pour()) {
      const int id = s.begin_pour(hint->source, hint->target);
      ++begun;
      if (begun < 4) {
        s.land_pour(id);
        s.commit_pour(id);
      } else if (begun == 4) {
        s.land_pour(id);
      }
    }
  ASSERT_FALSE(s.settled());
  BoardSession copy;
  ASSERT_TRUE(BoardSession::from_json(s.to_json(), copy, error)) << error;
  EXPECT_EQ(copy, s);
  // The copy plays on exactly like the original.
  s.settle_all();
  copy.settle_all();
  EXPECT_EQ(copy, s);
  while (s.undo()) ASSERT_TRUE(copy.undo());
  EXPECT_EQ(copy, s);
}

TEST(BoardSessionSaving, DamagedSavesAreRefusedWithAReason) {
  BoardSession s = session("AB|BB|");
  pour(s, 0, 2);
  ASSERT_NE(s.begin_pour(1, 2), 0);
  const std::string good = s.to_json();
  BoardSession out;
  std::string error;
  ASSERT_TRUE(BoardSession::from_json(good, out, error)) << error;
  struct Damage {
    const char* name;
    std::string from, to;
    const char* reason;
  };
  const Damage damages[] = {
      {"not JSON", "{", "", "not valid JSON"},
      {"other format", "decant-board 1", "decant-board 9", "\"format\""},
      {"count past the stack", "\"count\":1,", "\"count\":7,", "\"count\""},
      {"layer of no colour", "\"layers\":[0]", "\"layers\":[40]", "names no colour"},
      {"lost reservation", "\"layers\":2,\"source\":1", "\"layers\":1,\"source\":1",
       "reserved layers"},
      {"record that cannot play back", "\"undo\":[{\"color\":1", "\"undo\":[{\"color\":0",
       "undo record"},
      {"made-up layer", "\"layers\":[0],\"pouring\":0", "\"layers\":[1],\"pouring\":0",
       "not those of the first board"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::string text = good;
    const auto at = text.find(d.from);
    ASSERT_NE(at, std::string::npos) << good;
    text.replace(at, d.from.size(), d.to);
    error.clear();
    EXPECT_FALSE(BoardSession::from_json(text, out, error));
    EXPECT_NE(error.find(d.reason), std::string::npos) << error;
  }
}

// Whole levels on the session alone, as the board plays them: the hint's pour and its
// undo, an extra tube, then the solver's pours begun, landed and committed, with one
// pour taken back and made again. The level completes at exactly one landing, the one
// that brings the filled count to the level's target, and never again after it.
TEST(BoardSessionLevels, WholeLevelsPlayToTheirCompletion) {
  Catalogue catalogue;
  std::string error;
  ASSERT_TRUE(
      load_catalogue(std::string(DECANT_DATA_DIR) + "/levels/levels.json", catalogue, error))
      << error;
  const auto& levels = catalogue.levels.Levels;
  int played = 0;
  for (std::size_t entry = 0; entry < levels.size(); entry += 37) {
    SCOPED_TRACE("entry " + std::to_string(entry));
    BoardSession s = BoardSession::from_level(levels[entry]);
    const std::string first = text_of(s);
    int completions = 0;
    auto play = [&](int source, int target) {
      const int id = s.begin_pour(source, target);
      ASSERT_NE(id, 0) << source << " -> " << target << " on " << text_of(s);
      const int filled_before = s.filled_count();
      const LandResult landed = s.land_pour(id);
      ASSERT_TRUE(landed.landed);
      EXPECT_EQ(landed.target_filled, s.filled_count() == filled_before + 1);
      EXPECT_EQ(landed.level_complete, landed.target_filled && s.filled_count() == s.filling());
      completions += landed.level_complete;
      ASSERT_TRUE(s.commit_pour(id));
    };

    // The hint's pour, then undo: the board of the level again.
    const std::optional<Pour> hint = s.hint_pour();
    ASSERT_TRUE(hint.has_value()) << first;
    play(hint->source, hint->target);
    if (HasFatalFailure()) return;
    if (s.check_undo() == UndoRefusal::kNone) {
      ASSERT_TRUE(s.undo());
      EXPECT_EQ(text_of(s), first);
    }

    // An extra tube stands empty at the end of the board.
    const int bottles = s.size();
    ASSERT_TRUE(s.add_tube());
    EXPECT_EQ(s.size(), bottles + 1);
    EXPECT_EQ(s.bottle(bottles).stack(), 0);

    const SolveResult solution = solve(s.committed_board());
    ASSERT_EQ(solution.status, SolveStatus::kSolved) << text_of(s);
    bool retaken = false;
    for (const Pour& p : solution.moves) {
      play(p.source, p.target);
      if (HasFatalFailure()) return;
      // The first pour that fills nothing is taken back and made again.
      if (!retaken && s.check_undo() == UndoRefusal::kNone) {
        const std::string after = text_of(s);
        ASSERT_TRUE(s.undo());
        EXPECT_NE(text_of(s), after);
        play(p.source, p.target);
        if (HasFatalFailure()) return;
        EXPECT_EQ(text_of(s), after);
        retaken = true;
      }
    }
    EXPECT_TRUE(s.level_complete()) << text_of(s);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(s.filled_count(), s.filling());
    ++played;
  }
  EXPECT_GE(played, 20);

  // Filled past the target: the second filled bottle of a one-bottle level completes
  // nothing more.
  BoardSession s = session("BBB|B|CCC|C", 1);
  int id = s.begin_pour(1, 0);
  EXPECT_TRUE(s.land_pour(id).level_complete);
  ASSERT_TRUE(s.commit_pour(id));
  id = s.begin_pour(3, 2);
  const LandResult again = s.land_pour(id);
  EXPECT_TRUE(again.target_filled);
  EXPECT_FALSE(again.level_complete);
  EXPECT_TRUE(s.level_complete());
}

// Random begins, hints, landings, commits, tubes and undos on random catalogue levels,
// checked at every step: counts stay within 0 to 4, no colour is made or lost, the
// landings taken in order are a legal sequence of single pours, undo gives back the
// board from before the last landing, and a save reads back equal. The settled board
// goes to the exact solver; where it can still be solved, its solution must complete
// the level.
TEST(BoardSessionInterleaving, RandomPlayKeepsEveryBottleTrue) {
  Catalogue catalogue;
  std::string error;
  ASSERT_TRUE(
      load_catalogue(std::string(DECANT_DATA_DIR) + "/levels/levels.json", catalogue, error))
      << error;
  std::mt19937 rng(20261222);
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  constexpr int kRuns = 300;
  int solved = 0, dead = 0, undos = 0;
  for (int run = 0; run < kRuns; ++run) {
    const int entry = below(static_cast<int>(catalogue.levels.Levels.size()));
    SCOPED_TRACE("run " + std::to_string(run) + ", entry " + std::to_string(entry));
    BoardSession s = BoardSession::from_level(catalogue.levels.Levels[entry]);
    std::map<ColorId, int> totals;
    for (const SessionBottle& b : s.bottles())
      for (int k = 0; k < b.count; ++k) ++totals[b.layers[k]];
    Board model = s.committed_board();  // landings replayed one by one
    std::vector<Board> before_landing;  // undo must bring these back

    auto check = [&] {
      std::map<ColorId, int> now;
      for (int i = 0; i < s.size(); ++i) {
        const SessionBottle& b = s.bottle(i);
        ASSERT_GE(b.count, 0);
        ASSERT_GE(b.incoming, 0);
        ASSERT_LE(b.stack(), kBottleCapacity);
        if (b.filled) {
          ASSERT_TRUE(is_complete(s.committed_board()[i]));
        }
        for (int k = 0; k < b.count; ++k) ++now[b.layers[k]];
      }
      ASSERT_EQ(now, totals);
      ASSERT_EQ(s.committed_board(), model);
    };
    auto land = [&](int id) {
      const PourInFlight p = *s.pour(id);
      Board previous = s.committed_board();
      const LandResult r = s.land_pour(id);
      ASSERT_TRUE(r.landed);
      BottleState& from = model[p.source];
      BottleState& to = model[p.target];
      // A pour that began while its target awaited other layers may move fewer than a
      // pour made now would, never more than the rule allows.
      ASSERT_TRUE(can_pour(from, to));
      ASSERT_GE(top_run(from), p.layers);
      ASSERT_LE(to.count + p.layers, kBottleCapacity);
      for (int k = 0; k < p.layers; ++k) {
        to.layers[to.count++] = from.layers[--from.count];
        from.layers[from.count] = 0;
      }
      to.filled = is_complete(to);
      if (r.target_filled)
        before_landing.clear();
      else
        before_landing.push_back(previous);
    };

    auto settle = [&] {
      while (!s.settled()) {
        for (const PourInFlight& p : std::vector<PourInFlight>(s.pours()))
          if (!p.landed && s.can_land(p.id)) land(p.id);
        for (const PourInFlight& p : std::vector<PourInFlight>(s.pours()))
          if (p.landed) s.commit_pour(p.id);
        check();
        if (HasFatalFailure()) return;
      }
    };

    const int actions = 10 + below(50);
    for (int a = 0; a < actions; ++a) {
      const int kind = below(40);
      if (kind < 12) {
        std::vector<Pour> allowed;
        for (int i = 0; i < s.size(); ++i)
          for (int j = 0; j < s.size(); ++j)
            if (s.check_pour(i, j) == PourRefusal::kNone) allowed.push_back({i, j});
        if (!allowed.empty()) {
          const Pour p = allowed[below(static_cast<int>(allowed.size()))];
          ASSERT_NE(s.begin_pour(p.source, p.target), 0);
        }
      } else if (kind < 14) {
        s.begin_pour(below(s.size()), below(s.size()));
      } else if (kind < 16) {
        if (auto hint = s.hint_pour()) {
          ASSERT_NE(s.begin_pour(hint->source, hint->target), 0);
        }
      } else if (kind < 30) {
        if (s.pours().empty()) continue;
        const PourInFlight p = s.pours()[below(static_cast<int>(s.pours().size()))];
        if (!p.landed && s.can_land(p.id)) {
          land(p.id);
        } else if (p.landed) {
          ASSERT_TRUE(s.commit_pour(p.id));
        }
      } else if (kind < 31) {
        if (s.add_tube()) {
          // Undo leaves the tube where it is.
          model.emplace_back();
          for (Board& earlier : before_landing) earlier.emplace_back();
        }
      } else if (kind < 38) {
        if (kind < 34) settle();
        const bool allowed = s.check_undo() == UndoRefusal::kNone;
        ASSERT_EQ(s.undo(), allowed);
        if (allowed) {
          ASSERT_EQ(s.committed_board(), before_landing.back());
          model = before_landing.back();
          before_landing.pop_back();
          ++undos;
        }
      } else {
        BoardSession copy;
        ASSERT_TRUE(BoardSession::from_json(s.to_json(), copy, error)) << error;
        ASSERT_EQ(copy, s);
      }
      check();
      if (HasFatalFailure()) return;
    }
    settle();
    if (HasFatalFailure()) return;

    const SolveResult solution = solve(s.committed_board());
    ASSERT_NE(solution.status, SolveStatus::kGaveUp) << solution.error;
    if (solution.status == SolveStatus::kUnsolvable) {
      ++dead;
      continue;
    }
    for (const Pour& p : solution.moves) {
      const int id = s.begin_pour(p.source, p.target);
      ASSERT_NE(id, 0) << "solution pour " << p.source << " -> " << p.target;
      land(id);
      ASSERT_TRUE(s.commit_pour(id));
    }
    EXPECT_TRUE(s.level_complete());
    ++solved;
  }
  std::printf("session interleaving: %d runs, %d solved to the end, %d dead ends, %d undos\n",
              kRuns, solved, dead, undos);
  EXPECT_GT(solved, kRuns / 10);
  EXPECT_GT(undos, kRuns / 2);
  EXPECT_GT(dead, kRuns / 20);
}

}  // namespace
}  // namespace puzzle
