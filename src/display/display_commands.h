#pragma once
// The display topic as a subsystem: display modes, the mini window's
// feed and its notice.
#include "commands/subsystem.h"

namespace qs::display {

Subsystem display_subsystem();

}  // namespace qs::display
