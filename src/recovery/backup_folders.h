#pragma once
// The program's own dated backup folders under one root, each with whether
// it holds a wallet and whether it is complete by its completion record.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"

namespace qs::recovery {

namespace fs = std::filesystem;

inline constexpr std::string_view kLegacyBackupWarning =
    "이전 형식의 백업입니다. 완전한 백업인지 아직 검증되지 않았습니다.";
inline constexpr std::string_view kInvalidBackupWarning = "백업 내용이 완료 기록과 다릅니다. 다른 백업을 골라 주세요.";

struct BackupFolderEntry {
  std::string day;  // the folder's whole name
  std::string path;
  bool wallet = false;
  bool complete = false;
  std::string verification;  // "complete", "legacy" or "invalid"
  std::string warning;
};
const RecordForm<BackupFolderEntry>& record_form(Tag<BackupFolderEntry>);

struct BackupFolderList {
  std::string root;
  std::vector<Json> folders;  // written entries, in the day order
};
const RecordForm<BackupFolderList>& record_form(Tag<BackupFolderList>);

// {root, folders}: the real folders (not links) directly under `root`
// named "YYYY-MM-DD" or "YYYY-MM-DD-retry-<hex>", newest day first (equal
// days in listing order). A folder with ".backup-complete.json" is
// complete when `check` passes for it, "invalid" otherwise; one without is
// "legacy". A root that cannot be listed gives no folders. Reads only.
// The backup scan passes the data folder's "backups" and
// verify_backup_against_receipt.
Json list_backup_folders(const fs::path& root, const std::function<bool(const fs::path&)>& check);

}  // namespace qs::recovery
