#pragma once
// The backup key's commands: cloud_key_show, backup_pass_state,
// backup_pass_set, cloud_unlock; the product keys' backup files:
// lock_key_export, lock_key_import.
namespace qs {
class Registry;
}

namespace qs::backup {

void register_backup_key_commands(qs::Registry& r);

}  // namespace qs::backup
