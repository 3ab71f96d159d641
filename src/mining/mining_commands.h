#pragma once
// Mining as a subsystem: the mining screen's tables and command lines.
#include "commands/subsystem.h"

namespace qs::mining {

Subsystem mining_subsystem();

}  // namespace qs::mining
