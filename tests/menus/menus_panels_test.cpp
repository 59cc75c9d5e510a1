// Widgets and small panels on a fixture screen built in memory: fades, entry moves,
// tab bars, self-dismissing panels, the local blocker list and consent's privacy link.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/button.h"
#include "engine/canvas.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "engine/scroll_rect.h"
#include "engine/text.h"
#include "flow/LevelBlockerController.h"
#include "host/game_host.h"
#include "host/game_start.h"
#include "rewards/NotEnoughCoinsScreenManager.h"
#include "rewards/RewardScreenController.h"
#include "services/GDPRScript.h"
#include "services/PlayfabManager.h"
#include "widgets/AnimUIMove.h"
#include "widgets/CustomTabButton.h"
#include "widgets/FadeAnimation.h"
#include "widgets/TabbedSystemLogic.h"
#include "widgets/slide_panels.h"

namespace {

using nlohmann::json;

// Every widget and panel under test, each on its own object.
const char* const kFixture = R"json(
{
 "name": "Widgets",
 "objects": [
  {
   "name": "Backend",
   "components": [
    {
     "type": "PlayfabManager"
    }
   ]
  },
  {
   "name": "Sound",
   "components": [
    {
     "type": "SoundManager"
    }
   ]
  },
  {
   "name": "Canvas",
   "components": [
    {
     "type": "Canvas"
    }
   ],
   "children": [
    {
     "name": "Fade",
     "rect": {
      "size": [
       400,
       200
      ]
     },
     "components": [
      {
       "type": "CanvasGroup"
      },
      {
       "type": "FadeAnimation",
       "fields": {
        "canvasGroup": "Canvas/Fade"
       }
      }
     ]
    },
    {
     "name": "Mover",
     "rect": {
      "size": [
       400,
       200
      ]
     },
     "components": [
      {
       "type": "AnimUIMove",
       "fields": {
        "posFrom": [
         0,
         -900
        ],
        "posTo": [
         0,
         100
        ],
        "timeMove": 0.5,
        "ease": 0
       }
      }
     ]
    },
    {
     "name": "Tabs",
     "rect": {
      "size": [
       400,
       200
      ]
     },
     "components": [
      {
       "type": "TabbedSystemLogic",
       "fields": {
        "buttons": [
         "Canvas/Tabs/A",
         "Canvas/Tabs/B",
         "Canvas/Tabs/C"
        ]
       }
      }
     ],
     "children": [
      {
       "name": "A",
       "rect": {
        "size": [
         400,
         200
        ]
       },
       "components": [
        {
         "type": "Image"
        },
        {
         "type": "Button"
        },
        {
         "type": "CustomTabButton",
         "fields": {
          "TabbedSystemLogic": "Canvas/Tabs",
          "btnBaseLine": "Canvas/Tabs/A/Line",
          "btnText": "Canvas/Tabs/A/Label"
         }
        }
       ],
       "children": [
        {
         "name": "Line",
         "rect": {
          "size": [
           400,
           200
          ]
         },
         "components": [
          {
           "type": "Image"
          }
         ]
        },
        {
         "name": "Label",
         "rect": {
          "size": [
           400,
           200
          ]
         },
         "components": [
          {
           "type": "Text"
          }
         ]
        }
       ]
      },
      {
       "name": "B",
       "rect": {
        "size": [
         400,
         200
        ]
       },
       "components": [
        {
         "type": "Image"
        },
        {
         "type": "Button"
        },
        {
         "type": "CustomTabButton",
         "fields": {
          "TabbedSystemLogic": "Canvas/Tabs",
          "btnBaseLine": "Canvas/Tabs/B/Line",
          "btnText": "Canvas/Tabs/B/Label"
         }
        }
       ],
       "children": [
        {
         "name": "Line",
         "rect": {
          "size": [
           400,
           200
          ]
         },
         "components": [
          {
           "type": "Image"
          }
         ]
        },
        {
         "name": "Label",
         "rect": {
          "size": [
           400,
           200
          ]
         },
         "components": [
          {
           "type": "Text"
          }
         ]
        }
       ]
      },
      {
       "name": "C",
       "rect": {
        "size": [
         400,
         200
        ]
       },
       "components": [
        {
         "type": "Image"
        },
        {
         "type": "Button"
        },
        {
         "type": "CustomTabButton",
         "fields": {
          "TabbedSystemLogic": "Canvas/Tabs",
          "btnBaseLine": "Canvas/Tabs/C/Line",
          "btnText": "Canvas/Tabs/C/Label"
         }
        }
       ],
       "children": [
        {
         "name": "Line",
         "rect": {
          "size": [
           400,
           200
          ]
         },
         "components": [
          {
           "type": "Image"
          }
         ]
        },
        {
         "name": "Label",
         "rect": {
          "size": [
           400,
           200
          ]
         },
         "components": [
          {
           "type": "Text"
          }
         ]
        }
       ]
      }
     ]
    },
    {
     "name": "RateUs",
     "rect": {
      "size": [
       400,
       200
      ]
     },
     "components": [
      {
       "type": "RateUsScreenController"
      }
     ]
    },
    {
     "name": "HowToPlay",
     "rect": {
      "size": [
       400,
       200
      ]
     },
     "components": [
      {
       "type": "HowToPlayController"
      }
     ]
    },
    {
     "name": "MoreGames",
     "rect": {
      "size": [
       400,
       200
      ]
     },
     "components": [
      {
       "type": "MoreGamesController"
      }
     ]
    },
    {
     "name": "Bar",
     "rect": {
      "size": [
       400,
       200
      ]
     },
     "components": [
      {
       "type": "BottomBarContailer"
      }
     ]
    },
    {
     "name": "Prize",
     "rect": {
      "size": [
       400,
       200
      ]
     },
     "components": [
      {
       "type": "RewardScreenController"
      }
     ]
    },
    {
     "name": "Shortage",
     "rect": {
      "size": [
       400,
       200
      ]
     },
     "components": [
      {
       "type": "NotEnoughCoinsScreenManager",
       "fields": {
        "TotalCoins": "Canvas/Shortage/Coins"
       }
      }
     ],
     "children": [
      {
       "name": "Coins",
       "rect": {
        "size": [
         400,
         200
        ]
       },
       "components": [
        {
         "type": "Text"
        }
       ]
      }
     ]
    },
    {
     "name": "Scroll",
     "rect": {
      "size": [
       400,
       200
      ]
     },
     "components": [
      {
       "type": "ScrollRect",
       "fields": {
        "content": "Canvas/Scroll/Content"
       }
      },
      {
       "type": "setscrollreacttoabove"
      }
     ],
     "children": [
      {
       "name": "Content",
       "rect": {
        "anchor_min": [
         0,
         1
        ],
        "anchor_max": [
         1,
         1
        ],
        "pivot": [
         0.5,
         1
        ],
        "size": [
         0,
         3000
        ]
       }
      }
     ]
    },
    {
     "name": "Blocker",
     "rect": {
      "size": [
       400,
       200
      ]
     },
     "components": [
      {
       "type": "LevelBlockerController",
       "fields": {
        "LevelBlockerCanvas": "Canvas/BlockerPanel",
        "levelBlockerText": "Canvas/BlockerPanel/Text",
        "lvlsInfo": [
         {
          "levelNo": 12,
          "levelCost": 300
         },
         {
          "levelNo": 12,
          "levelCost": 50
         }
        ]
       }
      }
     ]
    },
    {
     "name": "BlockerPanel",
     "rect": {
      "size": [
       400,
       200
      ]
     },
     "components": [],
     "children": [
      {
       "name": "Text",
       "rect": {
        "size": [
         400,
         200
        ]
       },
       "components": [
        {
         "type": "Text",
         "fields": {
          "text": "authored"
         }
        }
       ]
      }
     ]
    },
    {
     "name": "Consent",
     "rect": {
      "size": [
       400,
       200
      ]
     },
     "components": [
      {
       "type": "GDPRScript",
       "fields": {
        "GDPR": "Canvas/Consent/Panel"
       }
      }
     ],
     "children": [
      {
       "name": "Panel",
       "rect": {
        "size": [
         400,
         200
        ]
       },
       "components": []
      }
     ]
    }
   ]
  }
 ]
}
)json";

// Loads the fixture screen afresh for each test into a runtime of its own, on platform doubles, so
// the widgets run without the game's real screens. The tests find objects by path, call their
// components directly and move time on by hand.
class WidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The types must be registered before the screen is loaded, because the fixture names its
    // components by type and the loader has to know those names.
    host::register_game_components();
    runtime_.make_current();
    // The fixture's texts come from the game's own table.
    ASSERT_TRUE(engine::strings().load_dir(host::default_game_data_dir() / "strings"));
    const json screen = json::parse(kFixture);
    // Stops the test at once if the fixture does not load and prints the loader's own message,
    // since each lookup below would otherwise fail without saying why.
    ASSERT_TRUE(runtime_.load_screen_json(screen, "widgets fixture")) << runtime_.last_load_error();
    // Gives the loaded components a first frame, so that the tests find them already started.
    runtime_.step();
  }

  engine::Object* find(const std::string& path) { return runtime_.find(path); }
  // Gives null when the path names no object, so a mistyped path shows up in the caller and not
  // here. A caller that uses the result without checking relies on the path matching kFixture.
  template <class T>
  T* component(const std::string& path) {
    engine::Object* o = find(path);
    return o ? o->get_component<T>() : nullptr;
  }
  void step_seconds(double s) { runtime_.step_seconds(s); }

  // The order of these three members matters, as C++ builds them from top to bottom and destroys
  // them in reverse. The platform takes its view from the doubles, and the runtime is built after
  // both and goes first, so neither is left pointing at something already destroyed.
  engine::PlatformDoubles doubles_;
  engine::ScopedPlatform platform_{doubles_.view()};
  engine::Runtime runtime_{};
};

TEST_F(WidgetsTest, FadeStartsFromNothingEveryTimeAndHidingClearsIt) {
  engine::Object* fade = find("Canvas/Fade");
  auto* group = fade->get_component<engine::CanvasGroup>();
  // Loading the fixture already started a fade. Half a second lets it finish, so the loop begins
  // from full opacity.
  step_seconds(0.5);
  EXPECT_FLOAT_EQ(group->alpha, 1);
  // Two rounds, because a fade that worked only on its first showing would pass a single one.
  for (int showing = 0; showing < 2; ++showing) {
    fade->set_active(false);
    // Checked without a step in between: hiding itself has to clear the opacity, or the next
    // showing would begin with the old full value.
    EXPECT_FLOAT_EQ(group->alpha, 0);
    fade->set_active(true);
    EXPECT_FLOAT_EQ(group->alpha, 0) << showing;
    // 0.17 seconds falls inside the fade. The wide range from 0.2 to 0.8 proves that it is under
    // way without fixing the shape of its curve, and another 0.3 seconds, 0.47 in all, must bring
    // it to its end.
    step_seconds(0.17);
    EXPECT_GT(group->alpha, 0.2f);
    EXPECT_LT(group->alpha, 0.8f);
    step_seconds(0.3);
    EXPECT_FLOAT_EQ(group->alpha, 1);
  }
}

TEST_F(WidgetsTest, EntryMoveReplaysFromItsStartWhenShownAgain) {
  engine::Object* mover = find("Canvas/Mover");
  // The fixture moves this object from y -900 to y 100 in 0.5 seconds, so 0.8 seconds is past the
  // end.
  step_seconds(0.8);
  EXPECT_NEAR(mover->anchored_position().y, 100, 0.01);
  mover->set_active(false);
  mover->set_active(true);
  // Two frames after being shown again the object must stand at its start of -900. Had the move
  // not been restarted, it would still be at 100.
  runtime_.step_frames(2);
  EXPECT_NEAR(mover->anchored_position().y, -900, 0.01);
  step_seconds(0.8);
  EXPECT_NEAR(mover->anchored_position().y, 100, 0.01);
  // StartAnimation replays it as well.
  mover->get_component<decant::AnimUIMove>()->StartAnimation();
  runtime_.step_frames(2);
  EXPECT_NEAR(mover->anchored_position().y, -900, 0.01);
}

TEST_F(WidgetsTest, TabBarKeepsExactlyOneSelected) {
  auto* bar = component<decant::TabbedSystemLogic>("Canvas/Tabs");
  // Joins the names of the tabs whose line is active. None selected gives an empty string and two
  // could give "AB", so comparing with a single letter checks both which tab is selected and that
  // it is the only one.
  auto selected = [&] {
    std::string names;
    for (const char* n : {"A", "B", "C"})
      if (find(std::string("Canvas/Tabs/") + n + "/Line")->active_self()) names += n;
    return names;
  };
  // The first entry in the bar's list of buttons is selected without any tap.
  EXPECT_EQ(bar->selectedButton, component<decant::CustomTabButton>("Canvas/Tabs/A"));
  EXPECT_EQ(selected(), "A");
  // Colours are fractions from 0 to 1, hence the division. The selected label is a dark grey, 0x32
  // or 50 of 255 in each channel, and the others are lighter, at 133, 129 and 129.
  EXPECT_EQ(component<engine::Text>("Canvas/Tabs/A/Label")->color,
            (engine::Color{0x32 / 255.f, 0x32 / 255.f, 0x32 / 255.f, 1}));
  EXPECT_EQ(component<engine::Text>("Canvas/Tabs/B/Label")->color,
            (engine::Color{0x85 / 255.f, 0x81 / 255.f, 0x81 / 255.f, 1}));
  // B comes twice in a row because pressing the selected tab again must leave it selected and not
  // switch it off.
  for (const char* tap : {"B", "B", "C", "A"}) {
    component<decant::CustomTabButton>(std::string("Canvas/Tabs/") + tap)->OnPointerDown();
    EXPECT_EQ(selected(), tap);
    EXPECT_EQ(bar->selectedButton,
              component<decant::CustomTabButton>(std::string("Canvas/Tabs/") + tap));
  }
  // A real tap, pressed and released in one frame, selects too.
  component<engine::Button>("Canvas/Tabs/C")->click();
  EXPECT_EQ(selected(), "C");
}

TEST_F(WidgetsTest, SelfDismissingPanelsMoveOnlyOnTheirBackName) {
  struct Case {
    const char* path;
    const char* type;
    const char* operation;
    // Where the panel's x must end after Back. Panels rest at 0, so a negative value is a slide to
    // the left and a positive one a slide to the right.
    float away_x;
  };
  const Case cases[] = {
      {"Canvas/RateUs", "RateUsScreenController", "OnBtnClick", -2800},
      {"Canvas/HowToPlay", "HowToPlayController", "OnBtnClick", -3700},
      {"Canvas/Prize", "RewardScreenController", "OnBtnClick", 4000},
      {"Canvas/Shortage", "NotEnoughCoinsScreenManager", "OnBtnClick", -1000},
  };
  for (const Case& c : cases) {
    // The component is fetched by the name of its type and called by the name of its operation, so
    // that one loop can serve four unrelated classes.
    engine::Component* panel = find(c.path)->get_component(c.type);
    // "back" differs from the real name only in its first letter, so the match has to heed letter
    // case.
    for (const char* other : {"Close", "back", "WatchAd", ""}) {
      panel->call_operation(c.operation, other);
      // A slide begun by mistake needs time to show. Checked straight after the call, the panel
      // would still be near 0 and the mistake would pass.
      step_seconds(1.1);
      EXPECT_FLOAT_EQ(find(c.path)->local_position().x, 0) << c.path << " " << other;
    }
    panel->call_operation(c.operation, "Back");
    step_seconds(1.1);
    EXPECT_NEAR(find(c.path)->local_position().x, c.away_x, 0.5) << c.path;
    EXPECT_TRUE(find(c.path)->active_self()) << "parked, not hidden: " << c.path;
  }
  // This panel's back method takes no name, so it does not fit the table and is checked on its
  // own. The bar's resting place at y -410 is checked along with it.
  component<decant::MoreGamesController>("Canvas/MoreGames")->OnBackBtnClick();
  step_seconds(1.1);
  EXPECT_NEAR(find("Canvas/MoreGames")->local_position().x, 4600, 0.5);
  EXPECT_NEAR(find("Canvas/Bar")->local_position().y, -410, 0.5);
}

TEST_F(WidgetsTest, HowToPlayClicksForEveryNameAndRateUsStaysSilent) {
  // Counts the click sounds the audio double has recorded for the source named SoundSource. The
  // source is used without a null check, so it has to exist before the first call.
  auto clicks = [&] {
    auto* source = doubles_.audio.source("SoundSource");
    int n = 0;
    for (const std::string& s : source->one_shots()) n += s == "ButtonClickSound";
    return n;
  };
  const int before = clicks();
  component<decant::HowToPlayController>("Canvas/HowToPlay")->OnBtnClick("Anything");
  EXPECT_EQ(clicks(), before + 1);
  component<decant::RateUsScreenController>("Canvas/RateUs")->OnBtnClick("Anything");
  // Even the name that dismisses the panel makes no click. The count below therefore still holds
  // only the one added by HowToPlay.
  component<decant::RateUsScreenController>("Canvas/RateUs")->OnBtnClick("Back");
  EXPECT_EQ(clicks(), before + 1);
}

TEST_F(WidgetsTest, ShortagePanelFollowsTheBalance) {
  auto* backend = decant::PlayfabManager::instance;
  ASSERT_NE(backend, nullptr);
  // Calling the event by hand takes the place of a balance arriving from the backend. No step
  // follows, so the panel must already be listening and must write its text within the call.
  backend->onCurrencyUpdated(845);
  EXPECT_EQ(component<engine::Text>("Canvas/Shortage/Coins")->text, "845");
  EXPECT_EQ(decant::NotEnoughCoinsScreenManager::instance,
            component<decant::NotEnoughCoinsScreenManager>("Canvas/Shortage"));
}

TEST_F(WidgetsTest, ScrollViewOpensAtItsTop) {
  auto* scroll = component<engine::ScrollRect>("Canvas/Scroll");
  // Normalised y is 0 at the bottom and 1 at the top. The content is 3000 high in a view of 200,
  // so there is room to scroll, and the view really is away from its top before it is hidden.
  scroll->set_normalized_position({0, 0});
  find("Canvas/Scroll")->set_active(false);
  find("Canvas/Scroll")->set_active(true);
  // No step is run after showing the view, so the jump to the top has to happen as it becomes
  // active and not a frame later.
  EXPECT_FLOAT_EQ(scroll->normalized_position().y, 1);
}

TEST_F(WidgetsTest, LocalBlockerListShowsTheFullCostOfTheFirstEntryShortOfTheBalance) {
  auto* blocker = decant::LevelBlockerController::instance;
  ASSERT_NE(blocker, nullptr);
  // The fixture does not mark this object inactive, so the component hides it by itself at the
  // start. Its instance must still answer the calls below while hidden.
  EXPECT_FALSE(find("Canvas/Blocker")->active_self()) << "starts hidden";
  auto* text = component<engine::Text>("Canvas/BlockerPanel/Text");
  // One coin short of the first entry for level 12, which costs 300. The text must name the whole
  // 300 and not the single missing coin, unlike the pop-up of the level grid, which shows the
  // shortfall.
  decant::PlayfabManager::instance->userCoins = 299;
  EXPECT_TRUE(blocker->CheckIfNeedToBLockLevel(12));
  EXPECT_EQ(text->text, "You Need At Least 300 Coins To Do This Level");
  // The text is set back by hand, so that the check after the next call can tell whether that call
  // wrote to it.
  text->text = "authored";
  // A balance of 300 equals the first entry's cost and exceeds the second's 50. An equal balance
  // is enough, so nothing blocks the level and the text stays untouched.
  decant::PlayfabManager::instance->userCoins = 300;
  EXPECT_FALSE(blocker->CheckIfNeedToBLockLevel(12));
  EXPECT_EQ(text->text, "authored");
  // The fixture has entries for level 12 only, so level 11 is free whatever the balance.
  EXPECT_FALSE(blocker->CheckIfNeedToBLockLevel(11));
  // The last check answered false, yet the panel must be showing after this call: BlockLevel does
  // not weigh the balance itself, so the caller has to ask first.
  blocker->BlockLevel();
  EXPECT_TRUE(find("Canvas/BlockerPanel")->active_self());
  blocker->OnBackButtonClicked();
  EXPECT_FALSE(find("Canvas/BlockerPanel")->active_self());
}

TEST_F(WidgetsTest, ConsentPrivacyButtonWithoutAMainMenuOpensNothing) {
  EXPECT_TRUE(find("Canvas/Consent/Panel")->active_self()) << "a fresh store shows the panel";
  // The fixture screen has no main menu object for the button to work with. The click must then
  // open no address and leave the panel up, so that the question still waits for an answer.
  component<decant::GDPRScript>("Canvas/Consent")->OnPrivacyClick();
  // GoogleTest builds a new fixture object for each test, so the doubles are new too, and the list
  // need not be cleared first.
  EXPECT_TRUE(doubles_.urls.opened.empty());
  EXPECT_TRUE(find("Canvas/Consent/Panel")->active_self());
}

}  // namespace
