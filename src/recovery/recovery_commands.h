#pragma once
// Bringing the wallet back after a loss and what the owner keeps for it:
// restores from recovery words and from backups, the computer's identity,
// the recovery card and the lost-phone plan.
#include "commands/subsystem.h"

namespace qs::recovery {

Subsystem recovery_subsystem();

}  // namespace qs::recovery
