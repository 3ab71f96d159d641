#pragma once
// The node and IPFS supervision as a subsystem: its commands (settings,
// auto-start, computer readiness, start and stop, reindex, repair, log),
// the keep-awake holder, the boot step at start and the services' stop at
// exit.
#include "commands/subsystem.h"

namespace qs::node {

Subsystem node_subsystem();

}  // namespace qs::node
