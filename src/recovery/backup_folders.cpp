/*
 * Lists the dated backup folders under a root as JSON, with a verdict on each. list_backup_folders
 * filters the directory entries by type and name, derives the verdict from the receipt and the
 * caller's `check`, then sorts the written entries; the two record forms fix the members of the
 * answer.
 */
#include "recovery/backup_folders.h"

#include <sys/stat.h>

#include <system_error>
#include <vector>

#include "backup/receipt_checks.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "home/paths.h"
#include "records/orderings.h"

namespace qs::recovery {

BOOST_DESCRIBE_STRUCT(BackupFolderEntry, (), (day, path, wallet, complete, verification, warning))
const RecordForm<BackupFolderEntry>& record_form(Tag<BackupFolderEntry>) {
  using B = BackupFolderEntry;
  static const RecordForm<B> form = described_form<B>("BackupFolderEntry");
  return form;
}

BOOST_DESCRIBE_STRUCT(BackupFolderList, (), (root, folders))
const RecordForm<BackupFolderList>& record_form(Tag<BackupFolderList>) {
  using L = BackupFolderList;
  static const RecordForm<L> form = described_form<L>("BackupFolderList");
  return form;
}

Json list_backup_folders(const fs::path& root, const std::function<bool(const fs::path&)>& check) {
  std::vector<Json> folders;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  // An error while advancing ends the loop without a throw, and the folders gathered so far are
  // still returned.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // A separate code, so that one entry that cannot be examined is skipped and does not end the
    // walk through `ec`.
    std::error_code e2;
    // Real folders only: a link to a folder is not listed.
    if (!fs::is_directory(it->symlink_status(e2)) || e2) continue;
    const std::string name = path_text(it->path().filename());
    if (!backup::is_daily_backup_name(name)) continue;
    const fs::path folder = root / it->path().filename();

    BackupFolderEntry entry;
    entry.day = name;
    entry.path = path_text(folder);
    struct stat st {};
    // lstat counts even a dangling link as a receipt, so such a folder is judged by `check` and
    // does not pass as "legacy".
    const bool has_receipt = ::lstat((folder / backup::kBackupReceiptName).c_str(), &st) == 0;
    entry.complete = has_receipt && check(folder);
    entry.wallet = ::stat((folder / "wallet.dat").c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (entry.complete) {
      entry.verification = "complete";
    } else if (!has_receipt) {
      entry.verification = "legacy";
      entry.warning = kLegacyBackupWarning;
    } else {
      entry.verification = "invalid";
      entry.warning = kInvalidBackupWarning;
    }
    folders.push_back(record_json(entry));
  }
  sort_by_day_desc(folders);
  return record_json(BackupFolderList{path_text(root), std::move(folders)});
}

}  // namespace qs::recovery
