#pragma once
// The creation wizard's commands: the creation history (begin, read, list,
// the entry in flight, the fingerprints made here) and the issue steps.
#include "commands/subsystem.h"

namespace qs::creation {

Subsystem creation_subsystem();

}  // namespace qs::creation
