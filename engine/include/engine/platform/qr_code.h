// QR codes for the player to scan with another device's camera. The encoder is the
// platform's: the native builds use libqrencode; a build without one has none and
// shows its texts alone.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace engine {

struct QrCode {
  int size = 0;             // modules on a side, without the quiet zone around them
  std::vector<bool> dark;   // size * size, row by row from the top left
  bool at(int x, int y) const { return dark[size_t(y) * size_t(size) + size_t(x)]; }
};

// The QR code of `text` at error correction level M (a screen held up to a camera is
// sharp, but a phone's glass may glare), or nullopt when it cannot be encoded here.
std::optional<QrCode> encode_qr(std::string_view text);

}  // namespace engine
