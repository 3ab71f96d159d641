#pragma once
// The IPFS subsystem: its commands and its descriptor.
#include "commands/subsystem.h"

namespace qs {
class Registry;
}

namespace qs::ipfs {

void register_ipfs_commands(Registry& r);
Subsystem ipfs_subsystem();

}  // namespace qs::ipfs
