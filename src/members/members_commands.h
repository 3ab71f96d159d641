#pragma once
// Members as a subsystem: member privacy and the ticket views.
#include "commands/subsystem.h"

namespace qs::members {

Subsystem members_subsystem();

}  // namespace qs::members
