#pragma once
// The key store's commands: the application lock (lock, unlock, state),
// the lock keys of locked products and their chain and IPFS reads, and the
// address book kept in the node wallet.
#include "commands/subsystem.h"

namespace qs::keystore {

Subsystem keystore_subsystem();

}  // namespace qs::keystore
