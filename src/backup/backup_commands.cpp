#include "backup/backup_commands.h"

#include "backup/backup_file_commands.h"
#include "backup/backup_key_commands.h"
#include "backup/backup_run_commands.h"
#include "backup/work_leftovers.h"
#include "commands/registry.h"
#include "runtime/runtime.h"

namespace qs::backup {

namespace {

void register_backup_commands(Registry& r) {
  register_backup_key_commands(r);
  register_backup_file_commands(r);
  register_backup_run_commands(r);
}

// The work folders of backups killed midway (each maybe a whole copy of the
// wallet) go at start, off the event loop.
void sweep_backup_leftovers() { (void)rt_spawn_blocking(remove_backup_leftovers_at_start); }

}  // namespace

Subsystem backup_subsystem() {
  return {.name = "backup", .register_commands = register_backup_commands, .setup_task = sweep_backup_leftovers};
}

}  // namespace qs::backup
