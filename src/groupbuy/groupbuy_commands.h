#pragma once
// Group buys as a subsystem: the owner's group-buy commands.
#include "commands/subsystem.h"

namespace qs::groupbuy {

Subsystem groupbuy_subsystem();

}  // namespace qs::groupbuy
