#pragma once
#include "commands/subsystem.h"

namespace qs::shop_owner {

Subsystem shop_owner_subsystem();

}  // namespace qs::shop_owner
