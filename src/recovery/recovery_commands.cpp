#include "recovery/recovery_commands.h"

#include "commands/registry.h"
#include "home/app_mode.h"
#include "recovery/backup_restore_commands.h"
#include "recovery/identity_commands.h"
#include "recovery/restore_open.h"
#include "recovery/words_restore_commands.h"
#include "runtime/runtime.h"
#include "shop_server/server_start.h"

namespace qs::recovery {

namespace {

void register_recovery_commands(Registry& r) {
  register_backup_restore_commands(r);
  register_identity_commands(r);
  register_words_restore_commands(r);
}

// In wallet mode the shop server, which clears a backup left unpacked by an
// interrupted restore when it starts, does not start: clear it here.
void clear_unpacked_backup_in_wallet_mode() {
  if (in_wallet_mode()) (void)rt_spawn_blocking([] { clean_restore_open_temp(); });
}

// Outside wallet mode the shop server's start does that clearing.
void install_server_start_clean_up() {
  shop_server::server_start_slots().clean_restore_open_temp = [] { clean_restore_open_temp(); };
}

}  // namespace

Subsystem recovery_subsystem() {
  return {.name = "recovery",
          .register_commands = register_recovery_commands,
          .install = install_server_start_clean_up,
          .setup_task = clear_unpacked_backup_in_wallet_mode};
}

}  // namespace qs::recovery
