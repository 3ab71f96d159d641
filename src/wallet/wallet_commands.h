#pragma once
// The node wallet's commands: balance, history, addresses, lock state,
// transaction detail, address checks and signed messages; its passphrase,
// encryption and lock; its fee rate, abandoning, sending from one address,
// key-pool refill and message channels.
#include "commands/subsystem.h"

namespace qs::wallet {

Subsystem wallet_subsystem();

}  // namespace qs::wallet
