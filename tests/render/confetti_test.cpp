// Confetti bursts from draw lists alone: a burst sprite that appears starts one burst,
// one that stays starts none, pieces rise from it and are gone after a second, and the
// same frames always give the same pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "render/confetti.h"

namespace {

engine::WorldItem cap_at(float x, float y, const char* sprite = "bottle_cap_0",
                         const char* shader = render::kConfettiShader) {
  engine::WorldItem item;
  item.sprite = sprite;
  item.shader = shader;
  item.order = 3;
  item.transform = engine::Mat2D::trs({x, y}, 0, {0.55f, 0.55f});
  return item;
}

engine::DrawList list_of(std::initializer_list<engine::WorldItem> items) {
  engine::DrawList list;
  list.world.assign(items.begin(), items.end());
  return list;
}

std::vector<engine::WorldItem> pieces(const render::ConfettiBursts& c, double now) {
  std::vector<engine::WorldItem> out;
  c.append_pieces(now, out);
  return out;
}

TEST(Confetti, ABurstStartsWhenTheSpriteAppearsAndOnlyThen) {
  render::ConfettiBursts c;
  const auto none = list_of({});
  const auto one = list_of({cap_at(1, 2)});
  const auto two = list_of({cap_at(1, 2), cap_at(-2, 2)});
  const auto other_shader = list_of({cap_at(1, 2, "bottle_cap_0", "")});

  c.observe(none, 0.0);
  c.observe(other_shader, 0.1);  // a plain sprite never bursts
  EXPECT_TRUE(c.empty());
  c.observe(one, 0.2);
  EXPECT_EQ(c.running(), 1u);
  c.observe(one, 0.3);  // still there: no second burst
  EXPECT_EQ(c.running(), 1u);
  c.observe(two, 0.4);  // a second bottle fills
  EXPECT_EQ(c.running(), 2u);
  c.observe(two, 1.25);  // the first is over, the second is not
  EXPECT_EQ(c.running(), 1u);
  c.observe(two, 1.45);
  EXPECT_TRUE(c.empty());
  EXPECT_TRUE(pieces(c, 1.45).empty());

  // Hidden and shown again (a retried level) is a new appearance.
  c.observe(none, 2.0);
  c.observe(one, 2.1);
  EXPECT_EQ(c.running(), 1u);
  // A clock that starts again (a new run) forgets what it saw.
  c.observe(one, 0.0);
  EXPECT_EQ(c.running(), 1u);
}

TEST(Confetti, PiecesRiseFromTheSpriteSpreadAndFadeOut) {
  render::ConfettiBursts c;
  c.observe(list_of({}), 0.0);
  c.observe(list_of({cap_at(3, 4)}), 1.0);

  const auto early = pieces(c, 1.3);
  ASSERT_EQ(early.size(), static_cast<std::size_t>(render::ConfettiBursts::kPieces));
  float min_x = 1e9f, max_x = -1e9f, mean_y = 0;
  std::set<std::string> sprites;
  for (const auto& p : early) {
    EXPECT_GT(p.order, 3) << "pieces fly in front of the cap";
    EXPECT_FLOAT_EQ(p.color.a, 1.0f);
    min_x = std::min(min_x, p.transform.tx);
    max_x = std::max(max_x, p.transform.tx);
    mean_y += p.transform.ty / early.size();
    sprites.insert(p.sprite);
    // Nothing flies off the board: within a bottle's height of the cap.
    EXPECT_LT(std::hypot(p.transform.tx - 3, p.transform.ty - 4), 3.0f);
  }
  EXPECT_GT(mean_y, 4.3f) << "the burst goes up";
  EXPECT_GT(max_x - min_x, 0.6f) << "and spreads sideways";
  EXPECT_EQ(sprites.size(), static_cast<std::size_t>(render::ConfettiBursts::kSprites));

  for (const auto& p : pieces(c, 1.95)) EXPECT_LT(p.color.a, 0.25f);

  // The same frames give the same pieces.
  render::ConfettiBursts again;
  again.observe(list_of({}), 0.0);
  again.observe(list_of({cap_at(3, 4)}), 1.0);
  const auto repeat = pieces(again, 1.3);
  ASSERT_EQ(repeat.size(), early.size());
  for (std::size_t i = 0; i < early.size(); ++i) {
    EXPECT_EQ(repeat[i].sprite, early[i].sprite);
    EXPECT_FLOAT_EQ(repeat[i].transform.tx, early[i].transform.tx);
    EXPECT_FLOAT_EQ(repeat[i].transform.ty, early[i].transform.ty);
  }
}

TEST(Confetti, TwoBurstsOfOneFrameDoNotLookAlike) {
  render::ConfettiBursts c;
  c.observe(list_of({}), 0.0);
  c.observe(list_of({cap_at(0, 0), cap_at(10, 0)}), 0.5);
  const auto all = pieces(c, 0.8);
  ASSERT_EQ(all.size(), 2u * render::ConfettiBursts::kPieces);
  int same = 0;
  for (int k = 0; k < render::ConfettiBursts::kPieces; ++k) {
    const auto& a = all[k];
    const auto& b = all[k + render::ConfettiBursts::kPieces];
    if (std::fabs(a.transform.tx - (b.transform.tx - 10)) < 1e-3f &&
        std::fabs(a.transform.ty - b.transform.ty) < 1e-3f)
      ++same;
  }
  EXPECT_LT(same, 3);
}

}  // namespace
