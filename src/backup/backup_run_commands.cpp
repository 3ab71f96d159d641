/*
 * Binds the backup command names to the functions that do the work, so each handler is a thin
 * lambda without checks of its own. The three commands that make backups are registered as task,
 * and the rest as at_once. The survey alone adds while_locked.
 */
#include "backup/backup_run_commands.h"

#include "backup/backup_archive.h"
#include "backup/backup_daily.h"
#include "backup/backup_places.h"
#include "backup/backup_set.h"
#include "backup/backup_survey.h"
#include "base/json.h"

namespace qs::backup {

void register_backup_run_commands(qs::Registry& r) {
  using namespace qs::cmd;
  // The lambda's parameters match args by position. Both leading values are text, so swapping
  // destFolder and label in one list would still compile.
  r.add<ArchiveRunResult>("backup_zip", task, args(text("destFolder"), text("label"), boolean("includeWallet")),
                          [](std::string dest, std::string label, bool include_wallet) {
                            return backup_zip(dest, label, include_wallet);
                          });
  r.add<SetBackupResult>("backup_now", task, args(text("dest")), [](std::string dest) { return backup_now(dest); });
  // The current time comes in from the caller. The answer is a variant, so a run that finds
  // another one busy is an ordinary answer here.
  r.add<AutoBackupAnswer>("backup_auto", task, args(i64("nowUnix")),
                          [](std::int64_t now) { return backup_auto(now); });
  r.add<CloudFoldersAnswer>("cloud_folders", at_once, [] { return cloud_folders_answer(places_env()); });
  r.add<ExternalDrives>("external_drives", at_once, [] { return external_drives_answer(places_env()); });
  r.add<UsbLockRecord>("usb_lock_set", at_once, args(boolean("lock")), [](bool lock) { return usb_lock_set(lock); });
  r.add<UsbLockRecord>("usb_lock_read", at_once, [] { return usb_lock_read(); });
  r.add<SurveyAnswer>("backup_survey", at_once | while_locked, [] { return backup_status(); });
}

}  // namespace qs::backup
