#pragma once
// Automatic fulfilment and remote sales for the interface: the confirmation
// policy, the day's usage, arming and disarming, and the automatic pass.
#include "commands/subsystem.h"

namespace qs::sales {

Subsystem sales_subsystem();

}  // namespace qs::sales
