#pragma once
// A verified backup set folder: the staged files, READ-ME.txt and
// ".backup-complete.json", assembled in a work folder beside the target,
// checked, renamed to the target without replacing anything, checked again
// and recorded as the last backup.
#include <filesystem>
#include <string>

#include "backup/backup_records.h"
#include "backup/backup_staging.h"
#include "base/json.h"
#include "base/result.h"

namespace qs::backup {

inline constexpr std::string_view kSetTargetTakenText =
    "이 백업 폴더에는 이미 자료가 있습니다. 새 폴더를 골라 다시 백업하세요.";
inline constexpr std::string_view kSetNoParentText = "백업 폴더를 다시 고르세요.";
inline constexpr std::string_view kSetUnverifiedText =
    "백업을 검증하지 못했습니다. 여유 공간과 파일 권한을 확인한 뒤 다시 백업하세요.";
inline constexpr std::string_view kSetSavedUnverifiedText =
    "저장한 백업을 확인하지 못했습니다. 기존 백업은 지우지 말고 다시 백업하세요.";

// The caller holds the backup permit.
Result<SetBackupResult> backup_to_folder(const StagedBackup& staged, const std::filesystem::path& target);

// Renames `from` to `to` in one step without replacing anything at `to`.
Status rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// The command body: a new "Quillstone-<16 hex>" set folder inside `dest`.
Result<SetBackupResult> backup_now(const std::string& dest);

}  // namespace qs::backup
