// The running board, as the gameplay screen's controls reach it.
#include "shared/board_tools.h"

namespace decant {

BoardTools* BoardTools::current = nullptr;

}  // namespace decant
