#include "backup/backup_commands.h"

#include "backup/backup_file_commands.h"
#include "backup/backup_key_commands.h"
#include "backup/backup_run_commands.h"
#include "commands/registry.h"

namespace qs::backup {

namespace {

void register_backup_commands(Registry& r) {
  register_backup_key_commands(r);
  register_backup_file_commands(r);
  register_backup_run_commands(r);
}

}  // namespace

Subsystem backup_subsystem() { return {.name = "backup", .register_commands = register_backup_commands}; }

}  // namespace qs::backup
