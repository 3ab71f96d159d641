/*
 * Forwards restore calls to functions installed at run time and kept in one shared slot. Each call
 * fetches the set anew, so a replacement takes effect from the next call on.
 */
#include "backup/restore_hooks.h"

#include "base/never_destroyed.h"
#include "base/slot.h"

namespace qs::backup {

namespace {

Slot<RestoreOperations>& restore_ops() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<Slot<RestoreOperations>> ops;
  return *ops;
}

// With nothing installed this gives a set of empty functions, so callers need to test only the one
// they want. It is returned by value, so replacing the set does not disturb a call in progress.
RestoreOperations installed_restore_ops() { return restore_ops().get().value_or(RestoreOperations()); }

}  // namespace

void install_restore_operations(RestoreOperations operations) { restore_ops().put(std::move(operations)); }

Result<Json> restore_from_backup_folder_op(std::string_view source, const std::vector<std::string>& keys,
                                           std::string_view password) {
  auto ops = installed_restore_ops();
  if (!ops.restore_from_backup_folder) return fail(std::string(kRestoreMissingText));
  return ops.restore_from_backup_folder(source, keys, password);
}

Result<Json> describe_backup_contents_op(std::string_view source, std::string_view password) {
  auto ops = installed_restore_ops();
  if (!ops.describe_backup_contents) return fail(std::string(kRestoreMissingText));
  return ops.describe_backup_contents(source, password);
}

void clean_restore_open_temp_op() {
  auto ops = installed_restore_ops();
  // Without an installed cleaner this quietly does nothing.
  if (ops.clean_restore_open_temp) ops.clean_restore_open_temp();
}

}  // namespace qs::backup
