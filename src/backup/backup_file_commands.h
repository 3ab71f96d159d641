#pragma once
// The command entries of the wallet file export and import, the dropped
// backup file's inspection, the key sheet, and the wallet commands beside
// them (wallet file status, exclusive-use check, recovery-word reveal,
// address pool).
#include "commands/registry.h"

namespace qs::backup {

void register_backup_file_commands(qs::Registry& r);

}  // namespace qs::backup
