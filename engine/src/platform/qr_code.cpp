// The native QR encoder: libqrencode.
#include "engine/platform/qr_code.h"

#include <qrencode.h>

#include <memory>
#include <string>

namespace engine {

std::optional<QrCode> encode_qr(std::string_view text) {
  const std::string owned(text);
  // Version 0: the smallest that holds the text; 8-bit mode keeps the letter case.
  std::unique_ptr<QRcode, void (*)(QRcode*)> encoded(
      QRcode_encodeString8bit(owned.c_str(), 0, QR_ECLEVEL_M), QRcode_free);
  if (!encoded || encoded->width <= 0) return std::nullopt;
  QrCode out;
  out.size = encoded->width;
  out.dark.resize(size_t(out.size) * size_t(out.size));
  for (size_t i = 0; i < out.dark.size(); ++i) out.dark[i] = (encoded->data[i] & 1) != 0;
  return out;
}

}  // namespace engine
