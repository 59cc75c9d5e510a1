// Decides when the surprise coin offer slides in: a repeating check, gated by a
// backend time request, that trusts the device clock only while it moves in step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend/client.h"
#include "engine/component.h"
#include "engine/platform/time_text.h"

namespace engine {
class Text;
}

namespace decant {

class PopUpsManager : public engine::Component {
 public:
  PopUpsManager();
  // The first manager created; a later one destroys its own object.
  static PopUpsManager* instance;

  engine::Object* surprisePopUp = nullptr;  // slid horizontally
  float surprisePopUpTime = 7;              // seconds between checks, and least time after a close
  float cooldownDuration = 7;               // a second lower bound on the time since a close
  bool isSurprisePopped = false;
  engine::Text* surprisePopUpRewardText = nullptr;
  int32_t surprisePopUpReward = 0;  // the offer now shown; the advertisement's reward reads it
  static constexpr int32_t minRandomValue = 170;
  static constexpr int32_t maxRandomValue = 220;  // exclusive
  engine::TimePoint lastCheckedTime{};
  engine::TimePoint lastPopupClosedTime{};
  // Panels of the screen the offer never covers: while one of them is on the screen
  // (or an advertisement shows, or a pour runs) a check that would bring the offer
  // lets it wait for a later one.
  std::vector<engine::Object*> waitWhileShown;

  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.05f;
  static constexpr float period = 0.5f;
  static constexpr float positionToBe = 0.0f;

  // false records that the panel was closed; true does nothing.
  void SetPopupDisplayStatus(bool status);

  // The client to ask for the time; nullptr (the default) means the game's client.
  void use_client(backend::Client* client) { client_ = client; }

  // Whether the offer must wait now, and why ("" when it need not).
  std::string held_back_by() const;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;

 private:
  void CheckServerTime();
  void OnGetTimeSuccess(const backend::ServerTime& result);
  void OnGetTimeFailure(const backend::Error& error);
  void InitPopUp();
  void UpdateUserTextCoinsUI(int coins);
  backend::Client* client() const;

  backend::Client* client_ = nullptr;
  bool duplicate_ = false;
  int pours_in_flight_ = 0;
  int advertisements_shown_ = 0;
  std::shared_ptr<int> alive_;  // replies after destruction see it expired
};

}  // namespace decant
