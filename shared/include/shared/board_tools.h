// What the other features may ask of the board without knowing it: the hint, the
// extra tube, the tool buttons that a pour switched off, and whether pours run.
#pragma once

namespace decant {

class BoardTools {
 public:
  // The board of the running gameplay screen, or nullptr.
  static BoardTools* current;

  // Bottles pouring right now (a hint that starts no pour leaves this unchanged).
  virtual int pouring_bottles() const = 0;
  // Whether a pour is in flight where the player can see it (a bottle hidden behind
  // the level-complete panel on its way home is not).
  virtual bool pour_in_sight() const = 0;
  // The in-game hint: the first legal pour found starts at once.
  virtual void OnHintClick() = 0;
  // Places an extra empty tube; false when the board has no slot left for one.
  virtual bool Addcube() = 0;
  // The tool buttons back by the player's backend level.
  virtual void restore_tool_buttons() = 0;

 protected:
  BoardTools() = default;
  ~BoardTools() = default;
};

}  // namespace decant
