// The background shop: pays with the backend's coin balance, frames the equipped
// background, and stores it for the main menu and, when the player chooses it, for the
// board.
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

class bgshopmanager : public engine::Component {
 public:
  bgshopmanager();
  std::vector<engine::Color> hover;  // 0: frame of an item not equipped, 1: of the equipped one
  engine::Text* CoinsValue = nullptr;
  std::vector<engine::Object*> bg;
  std::vector<int> Prices;
  int currentbgvalue = 0;
  int crownValue = 0;
  int coinvalue = 0;
  std::string bgvalues;
  // When `bg` is not authored: items built from the price file's "backgrounds" list.
  std::string prices_file;
  engine::TemplateRef item_template;
  engine::Object* items_parent = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;

  void onEquipclick(int value);
  void onBuyclick(int bgvalue);
  void onBackClick();
  void unlockbg();
  void unlockNow(int Value);

 private:
  void choose(int value);
  rewards::CurrencySubscription coins_;
  engine::ScopedConnection items_;  // the lock string changed on the backend's word
  void set_frame(int index, const engine::Color& colour);
  void show_coins();
};

}  // namespace decant
