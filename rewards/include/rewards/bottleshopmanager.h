// The bottle-skin shop: owned skins equip on a tap, locked ones are bought with
// the backend coin balance, and the equipped skin is what the board builds with.
#pragma once

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/fields.h"
#include "rewards/reward_panels.h"

namespace engine {
class Text;
}

namespace decant {

class bottleshopmanager : public engine::Component {
 public:
  bottleshopmanager();
  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.15f;
  static constexpr float period = 0.65f;

  std::vector<engine::Color> hover;
  engine::Text* CoinsValue = nullptr;
  std::vector<engine::Object*> bg;
  std::vector<int> Prices;
  int coinvalue = 0;
  std::string bottlevalues;
  engine::Sprite On;
  engine::Sprite Off;
  engine::Object* errorPanel = nullptr;
  // When `bg` is not authored: items copied from `item_template` under `items_parent`,
  // one per entry of the price file's "bottles" list.
  std::string prices_file;
  engine::TemplateRef item_template;
  engine::Object* items_parent = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;
  void update() override;

  void onEquipclick(int value);
  void onBuyclick(int bgvalue);
  void onBackClick();
  void UpdateUserCoinsUI(int coins);
  void unlockbottle();
  void unlockNow(int Value);

 private:
  rewards::CurrencySubscription coins_;
  engine::ScopedConnection items_;  // the lock string changed on the backend's word
};

}  // namespace decant
