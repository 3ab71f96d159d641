#pragma once
// Phone pairing as a subsystem: the desk's state, the pairing folder,
// channels and relays.
#include "commands/subsystem.h"

namespace qs::pairing {

Subsystem pairing_subsystem();

}  // namespace qs::pairing
