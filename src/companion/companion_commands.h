#pragma once
// The companion window as a subsystem: its settings, moves, bubble and
// notices, called from the companion window itself.
#include "commands/subsystem.h"

namespace qs::assistant {

Subsystem companion_subsystem();

}  // namespace qs::assistant
