// The board's component types, by the names screen files use.
#include "puzzle/puzzle_components.h"

#include "engine/component_registry.h"
#include "puzzle/BottleEditor.h"
#include "puzzle/Bottlecontroller.h"
#include "puzzle/GameManager.h"
#include "puzzle/LevelContainer.h"
#include "puzzle/SoundManager.h"

namespace decant {

// Calling this again is harmless: the first name stands for the whole set, so if it is present all
// five registrations are skipped. A new component type belongs below the check, with the name the
// screen files use.
void register_puzzle_components() {
  auto& registry = engine::ComponentRegistry::global();
  if (registry.contains("Bottlecontroller")) return;
  engine::register_component<Bottlecontroller>("Bottlecontroller");
  engine::register_component<BottleEditor>("BottleEditor");
  engine::register_component<GameManager>("GameManager");
  engine::register_component<LevelContainer>("LevelContainer");
  engine::register_component<SoundManager>("SoundManager");
}

}  // namespace decant
