// The page has no QR encoder: the link panel shows the code to type, and the
// phone that scans is the one that shows a code, not the browser.
#include "engine/platform/qr_code.h"

namespace engine {

std::optional<QrCode> encode_qr(std::string_view) {
  return std::nullopt;
}

}  // namespace engine
