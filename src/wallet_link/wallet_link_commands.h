#pragma once
// Linked phone wallets as a subsystem: the links, their requests and
// the relay tasks.
#include "commands/subsystem.h"

namespace qs::wallet_link {

Subsystem wallet_link_subsystem();

}  // namespace qs::wallet_link
