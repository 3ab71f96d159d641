#pragma once
// Places, the map and the sample shop as a subsystem: the place check, the
// direction links and the sample shop's fill, check and clear.
#include "commands/subsystem.h"

namespace qs::map {

Subsystem map_subsystem();

}  // namespace qs::map
