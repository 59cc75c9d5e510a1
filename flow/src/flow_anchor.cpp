// Keeps the game library non-empty until its first components land.
namespace decant {
const char* game_version() { return "0.1.0"; }
}  // namespace decant
