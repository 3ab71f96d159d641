#pragma once
// Wallet backups: the backup key's commands for now; the backups
// themselves join here.
#include "commands/subsystem.h"

namespace qs::backup {

Subsystem backup_subsystem();

}  // namespace qs::backup
