#pragma once
// The restore commands of the wallet file import and of the dropped backup
// file (their bodies are in the backup module), the backup listing, and the
// restore operations that those bodies reach through backup/restore_hooks.h.
#include "commands/registry.h"

namespace qs::recovery {

void register_restore_drop_commands(qs::Registry& r);

// Hands the backup module this module's restore, preview and clean-up.
void install_backup_restore_operations();

}  // namespace qs::recovery
