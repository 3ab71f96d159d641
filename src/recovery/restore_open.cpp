/*
 * Turns the backup the owner picked into a folder that can be read, whether it was a folder, a zip
 * or a locked file. A file goes through a fixed order: clear the old temporary folder, make a new
 * one, decrypt if locked, unpack, and clear again on failure. That folder is one shared place, so
 * opening and removing it count on the caller holding the restore gate; clean_restore_open_temp
 * takes the gate itself.
 */
#include "recovery/restore_open.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/files.h"
#include "home/node_conf_text.h"
#include "home/paths.h"
#include "keystore/locked_backup_open.h"
#include "recovery/backup_zip.h"
#include "recovery/restore_lock.h"
#include "recovery/restore_progress.h"

namespace qs::recovery {

namespace {

// `inner` is `outer` or lies inside it, by whole components.
bool within_folder(const fs::path& inner, const fs::path& outer) {
  // Whole parts are compared, so "/d/open2" is not inside "/d/open", though the text begins the
  // same.
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

// The opening of a locked backup (backup_zip.h) lives here, beside its one
// caller, so that the archive reader needs no key store.
Status decrypt_locked_backup(const fs::path& locked_file, const fs::path& zip_out, std::string_view password) {
  return keystore::open_locked_backup_with_any_key(locked_file, zip_out, password);
}

Result<fs::path> open_locked_backup(const fs::path& file, const fs::path& temp_folder, std::string_view password) {
  fs::path archive = file;
  if (is_locked_backup_file(file)) {
    archive = temp_folder / "backup.zip";
    if (auto opened = decrypt_locked_backup(file, archive, password); !opened) return std::move(opened).take_error();
  }
  if (auto unpacked = validate_backup_zip(archive, temp_folder); !unpacked) return std::move(unpacked).take_error();
  return temp_folder;
}

fs::path restore_open_folder() { return app_home_dir() / kRestoreOpenFolderName; }

Result<fs::path> open_backup_source(std::string_view source_text, std::string_view password) {
  const fs::path source(source_text);
  const fs::path temp = restore_open_folder();
  {
    // This must come before the removal below, which would delete a source lying in the temporary
    // folder.
    auto source_real = canonical_path(source);
    auto temp_real = canonical_path(temp);
    if (source_real && temp_real && within_folder(*source_real, *temp_real)) return fail(std::string(kTempAsSourceText));
  }
  struct stat st {};
  if (::stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return source;
  if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(std::string(kNeitherFileNorFolderText));

  if (auto removed = remove_restore_open_folder(); !removed)
    return fail(std::string(kOldTempNotRemovedPrefix) + removed.message());
  if (auto made = ensure_owner_only_dir(app_home_dir()); !made) return std::move(made).take_error();
  // mkdir fails if anything already has this name, so files are unpacked only into a folder made
  // by this call.
  if (::mkdir(temp.c_str(), 0700) != 0) return fail(os_error_text(errno));

  auto opened = open_locked_backup(source, temp, password);
  if (opened) return opened;
  Error failure = std::move(opened).take_error();
  // The first failure stays the answer, and a failed removal only adds to its text.
  if (auto removed = remove_restore_open_folder(); !removed)
    failure.message += std::string(kTempNotRemovedInfix) + removed.message();
  return failure;
}

Status remove_restore_open_folder() {
  std::error_code ec;
  fs::remove_all(restore_open_folder(), ec);
  if (ec) return os_error(ec.value());
  return {};
}

void clean_restore_open_temp() {
  auto guard = begin_restore();
  if (!guard) return;
  (void)remove_restore_open_folder();
  tidy_stopped_restore(app_home_dir(), node_network_dir(node_data_dir()));
  guard->release();
}

// The answer can be out of date as soon as it is returned, so work on the folder must take the
// lock itself. Asking can also create a missing ".lock".
bool restore_lock_free(const fs::path& node_folder) {
  auto lock = lock_node_folder_for_restore(node_folder);
  if (!lock) return false;
  lock->release();
  return true;
}

}  // namespace qs::recovery
