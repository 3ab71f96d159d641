/*
 * Turns staged files into a finished set folder whose final name appears after the contents have
 * been flushed and checked. backup_now validates the destination, takes the run permit, stages the
 * files and hands them to backup_to_folder, which relies on that permit being held. Until the
 * final rename an error leaves nothing under the target name; after it, the folder stays whatever
 * happens.
 */
#include "backup/backup_set.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "backup/backup_archive.h"
#include "backup/backup_contents.h"
#include "backup/backup_files.h"
#include "backup/backup_naming.h"
#include "backup/backup_receipts.h"
#include "backup/backup_records.h"
#include "backup/receipt_checks.h"
#include "backup/storage_words.h"
#include "base/files.h"
#include "base/record_write.h"
#include "base/text.h"
#include "home/paths.h"

namespace qs::backup {

namespace {

// Works by path, so it serves copied and freshly written files alike. O_NOFOLLOW makes the open
// fail if the name has become a symbolic link.
Status flush_set_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return os_error(errno);
  UniqueFd held(fd);
  if (auto synced = sync_fd(held.get()); !synced) return std::move(synced).take_error();
  return {};
}

Status write_set_file(const fs::path& path, std::string_view content) {
  auto file = create_new_file(path);
  if (!file) return std::move(file).take_error();
  std::size_t done = 0;
  // A write may take fewer bytes than asked: with 10 bytes and 6 accepted, done becomes 6 and the
  // next call offers the last 4. An interrupted call is repeated from the same place. Empty
  // content skips the loop and leaves an empty file.
  while (done < content.size()) {
    const ssize_t n = ::write(file->get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

// Both parents are opened first and the names are resolved against those descriptors, so the
// checks and the rename work in the same two folders. The fallback runs for EPERM with a real
// folder as the source; other outcomes return the first attempt's result unchanged.
Status rename_without_replacing(const fs::path& from, const fs::path& to) {
  auto from_dir = check_is_directory(from.parent_path());
  if (!from_dir) return std::move(from_dir).take_error();
  auto to_dir = check_is_directory(to.parent_path());
  if (!to_dir) return std::move(to_dir).take_error();
  const std::string from_name = from.filename().string();
  const std::string to_name = to.filename().string();
  auto moved = rename_no_replace_at(from_dir->get(), from_name, to_dir->get(), to_name);
  struct stat st {};
  // A file system without RENAME_NOREPLACE cannot link a folder: the folder
  // gets an existence check right before a plain rename instead.
  if (moved || moved.error().os_code != EPERM ||
      ::fstatat(from_dir->get(), from_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
    return moved;
  // Links are not followed, so even a dangling one counts as taken. Without this check renameat
  // would replace an empty folder of that name.
  if (::fstatat(to_dir->get(), to_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return os_error(EEXIST);
  if (::renameat(from_dir->get(), from_name.c_str(), to_dir->get(), to_name.c_str()) != 0) return os_error(errno);
  return sync_fd(to_dir->get());
}

Result<SetBackupResult> backup_to_folder(const StagedBackup& staged, const fs::path& target) {
  std::error_code ec;
  // A missing target may also set the error code, so that one error is let through and others stop
  // the backup. A dangling link counts as existing.
  const bool exists = fs::exists(fs::symlink_status(target, ec));
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec.message());
  if (exists) return fail(std::string(kSetTargetTakenText));
  const fs::path parent = target.parent_path();
  // A bare name has no parent to work in, and a path ending in a slash has no filename to rename
  // to.
  if (parent.empty() || !target.has_filename()) return fail(std::string(kSetNoParentText));
  // The work folder lies in the target's own parent because a rename cannot cross file systems.
  auto work = create_backup_work_dir(parent);
  if (!work) return std::move(work).take_error();

  SetBackupResult result;
  for (const auto& item : staged.items) {
    auto name_it = item.find("name");
    if (name_it == item.end() || !name_it->is_string()) return fail("백업 파일 이름이 없습니다");
    const std::string name = name_it->get<std::string>();
    if (auto copied = copy_into_new_file(staged.folder() / name, work->path() / name); !copied)
      return set_item_copy_failed(name, copied.error());
    if (auto s = flush_set_file(work->path() / name); !s) return std::move(s).take_error();
    // Records the path the file will have after the rename. It does not exist yet, but the result
    // is returned only once the rename has succeeded.
    result.done.push_back({name, path_text(target / name)});
  }
  // The receipt carries the sizes and digests measured at staging, not new ones taken from these
  // copies, so damage during copying can show up as a mismatch. The read-me is not among its
  // files.
  const SetReceipt receipt{1, staged.items};
  if (auto s = write_set_file(work->path() / std::string(kReadMeName), read_me_note(staged.items)); !s)
    return std::move(s).take_error();
  if (auto s = write_set_file(work->path() / std::string(kBackupReceiptName), write_record(receipt)); !s)
    return std::move(s).take_error();
  for (auto name : {kReadMeName, kBackupReceiptName})
    if (auto s = flush_set_file(work->path() / std::string(name)); !s) return std::move(s).take_error();
  if (!verify_backup_against_receipt(work->path())) return fail(std::string(kSetUnverifiedText));
  if (auto moved = rename_without_replacing(work->path(), target); !moved)
    return set_folder_rename_failed(moved.error());
  // The folder now lives under its final name; nothing is left to remove.
  work->keep = true;
  // Since keep is set, a failure here leaves the saved folder on disk and the last-backup record
  // untouched.
  if (!verify_backup_against_receipt(target)) return fail(std::string(kSetSavedUnverifiedText));
  // The set is already in place, so what this call returns becomes a warning and not a failure.
  // Reading the record has to follow it for the answer to carry this backup.
  result.warning = record_last_backup(target, result.done.size());
  result.dest = path_text(target);
  result.complete = true;
  result.last = read_last_backup();
  return result;
}

Result<SetBackupResult> backup_now(const std::string& dest) {
  if (trim_unicode_ws(dest).empty()) return fail(std::string(kEmptyDestText));
  const fs::path folder(dest);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail(std::string(kNotAFolderText));
  // The permit is taken after the cheap checks and held in a local until return, so it covers
  // staging, copying and renaming.
  auto permit = BackupRunPermit::try_take();
  if (!permit) return fail(ErrorKind::Busy, std::string(kBackupBusyText));
  auto staged = stage_backup_items(true);
  if (!staged) return in_owner_words(std::move(staged).take_error(), "backup");
  auto made = backup_to_folder(*staged, unique_child_path(folder, "Quillstone"));
  if (!made) return in_owner_words(std::move(made).take_error(), "backup");
  return made;
}

}  // namespace qs::backup
