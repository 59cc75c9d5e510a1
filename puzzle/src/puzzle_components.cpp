// The board's component types, by the names screen files use.
#include "puzzle/puzzle_components.h"

#include "engine/component_registry.h"
#include "puzzle/BottleEditor.h"
#include "puzzle/Bottlecontroller.h"
#include "puzzle/GameManager.h"
#include "puzzle/LayerMarks.h"
#include "puzzle/LevelContainer.h"

namespace decant {

// Binds each board component class to a text name in the engine's registry; the names are plain
// strings the compiler doesn't tie to the classes, so renaming a class must leave its string
// matching the screen files.
void register_puzzle_components() {
  engine::register_component<Bottlecontroller>("Bottlecontroller");
  engine::register_component<BottleEditor>("BottleEditor");
  engine::register_component<GameManager>("GameManager");
  engine::register_component<LayerMarks>("LayerMarks");
  engine::register_component<LevelContainer>("LevelContainer");
}

}  // namespace decant
