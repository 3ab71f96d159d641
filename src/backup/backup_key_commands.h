#pragma once
// The backup key's commands: cloud_key_show, backup_pass_state,
// backup_pass_set, cloud_unlock.
namespace qs {
class Registry;
}

namespace qs::backup {

void register_backup_key_commands(qs::Registry& r);

}  // namespace qs::backup
