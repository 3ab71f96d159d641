#pragma once
// The IPFS subsystem: its commands and its descriptor.
#include "commands/subsystem.h"

namespace qs {
class Registry;
}

namespace qs::ipfs {

void register_ipfs_commands(Registry& r);
// `ipfs_keep_url`.
void register_keep_url_commands(Registry& r);
Subsystem ipfs_subsystem();

}  // namespace qs::ipfs
