#pragma once
// The command entries of the backup restore: restore_survey (at once) and
// restore_apply (a task).
namespace qs {
class Registry;
}

namespace qs::recovery {

void register_backup_restore_commands(qs::Registry& r);

}  // namespace qs::recovery
