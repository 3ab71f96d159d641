#pragma once
#include "commands/subsystem.h"

namespace qs::talk {

// The talk rooms' commands.
Subsystem talk_subsystem();

}  // namespace qs::talk
