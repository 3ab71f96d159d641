#include "recovery/recovery_commands.h"

#include "backup/wallet_file_flows.h"
#include "commands/registry.h"
#include "home/app_mode.h"
#include "recovery/backup_restore_commands.h"
#include "recovery/identity_commands.h"
#include "recovery/restore_drop_commands.h"
#include "recovery/restore_open.h"
#include "recovery/words_restore_commands.h"
#include "runtime/runtime.h"
#include "shop_server/server_start.h"

namespace qs::recovery {

namespace {

void register_recovery_commands(Registry& r) {
  register_backup_restore_commands(r);
  register_identity_commands(r);
  register_restore_drop_commands(r);
  register_words_restore_commands(r);
}

// In wallet mode the shop server, which clears a backup left unpacked by an
// interrupted restore when it starts, does not start: clear it here.
void clear_unpacked_backup_in_wallet_mode() {
  if (in_wallet_mode()) (void)rt_spawn_blocking([] { clean_restore_open_temp(); });
}

// Outside wallet mode the shop server's start does that clearing. The
// backup module's import and dropped-file restore reach the restore here.
void install_recovery_hooks() {
  shop_server::server_start_slots().clean_restore_open_temp = [] { clean_restore_open_temp(); };
  install_backup_restore_operations();
}

}  // namespace

Subsystem recovery_subsystem() {
  return {.name = "recovery",
          .register_commands = register_recovery_commands,
          .install = install_recovery_hooks,
          // A staged wallet import and a printed key sheet never outlive a
          // run of the program.
          .setup = backup::clear_wallet_file_leftovers,
          .setup_task = clear_unpacked_backup_in_wallet_mode};
}

}  // namespace qs::recovery
