#pragma once
// The sales ledger and pending quotes as a subsystem: the owner's ledger
// commands.
#include "commands/subsystem.h"

namespace qs::ledger {

Subsystem ledger_subsystem();

}  // namespace qs::ledger
