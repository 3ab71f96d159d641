#pragma once
// The commands of making backups and of the backup places.
#include "commands/registry.h"

namespace qs::backup {

void register_backup_run_commands(qs::Registry& r);

}  // namespace qs::backup
