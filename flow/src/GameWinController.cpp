// The win panel's marker component has no behaviour of its own.
#include "flow/GameWinController.h"
