#pragma once
// The node wallet's commands: balance, history, addresses, lock state,
// transaction detail, address checks and signed messages.
#include "commands/subsystem.h"

namespace qs::wallet {

Subsystem wallet_subsystem();

}  // namespace qs::wallet
