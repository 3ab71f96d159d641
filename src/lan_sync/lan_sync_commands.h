#pragma once
#include "commands/subsystem.h"

namespace qs::lan_sync {

// The LAN store copy: its "/lan/" routes on the shop server.
Subsystem lan_sync_subsystem();

}  // namespace qs::lan_sync
