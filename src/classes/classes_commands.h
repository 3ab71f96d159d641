#pragma once
// Class sessions as a subsystem: the owner's session commands.
#include "commands/subsystem.h"

namespace qs::classes {

Subsystem classes_subsystem();

}  // namespace qs::classes
