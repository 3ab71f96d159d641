#pragma once
// The local shop server as a subsystem: so far the tunnel's status command
// and the tunnel facts the boot step reads.
#include "commands/subsystem.h"

namespace qs::shop_server {

Subsystem shop_server_subsystem();

}  // namespace qs::shop_server
