// The puzzle core's version tag; it also keeps the library non-empty while it grows.
namespace puzzle {
const char* core_version() { return "1"; }
}  // namespace puzzle
