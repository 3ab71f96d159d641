#pragma once
// The work folders a backup leaves when it is killed midway
// (".qs-backup-<pid>-<nanos>-<counter>", each often a full copy of the
// wallet): a live one is held (an exclusive flock on its folder) for as long
// as its record lives, and the ones whose backup no longer runs are removed
// before every new work folder is made beside them and at start.
//
// A folder counts as still in use when its lock is held, or when the
// process its name gives is alive and started no later than the folder was
// made (a pid used again by a later process started after it). A folder
// beside a publication's lock file is always left: it may hold the copies
// that lock tells the owner to look at.
#include <filesystem>

#include "platform/held_files.h"

namespace qs::backup {

// The open, locked folder; an empty descriptor when it could not be opened
// or its file system takes no lock (the process check still holds it).
UniqueFd hold_work_dir(const std::filesystem::path& folder);

// Removes from `folder` the work folders of backups no longer running; the
// number removed. Failures leave a folder for the next time.
int remove_stale_work_dirs(const std::filesystem::path& folder);

// The start's sweep: the data home, its "backups" and the folder of the
// last backup recorded.
void remove_backup_leftovers_at_start();

}  // namespace qs::backup
