#pragma once
// Restoring one file of a backup in the place of one current file, so that
// at every moment either the old file or a proven copy of the new one is in
// place and the old file is never lost:
//   - the backup file must be a plain, non-empty regular file and not the
//     current file itself;
//   - a verified staged copy is made beside the target first, so the swap
//     is a rename inside one held folder;
//   - a data file must read as one JSON document before it replaces
//     anything;
//   - a verified copy of the current file is made before anything changes
//     (it stays on disk);
//   - right before the swap every assumption is checked again (the caller's
//     target check, the held folder against its path, the backup file, the
//     current file or its absence, the staged copy);
//   - after the swap the file in place is read back against the backup.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qs::recovery {

namespace fs = std::filesystem;

inline constexpr std::string_view kTargetFolderMissingText = "대상 폴더를 다시 골라 주세요.";
inline constexpr std::string_view kTargetNameMissingText = "대상 파일 이름을 확인해 주세요.";
inline constexpr std::string_view kBackupFileEmptyText = "백업 파일이 비어 있습니다. 다른 백업을 골라 주세요.";
inline constexpr std::string_view kBackupIsCurrentText = "백업과 현재 파일이 같습니다. 다른 백업을 골라 주세요.";
inline constexpr std::string_view kNotJsonText = "백업 문서가 올바른 JSON이 아닙니다. 다른 백업을 골라 주세요.";
inline constexpr std::string_view kSourceOrFolderChangedText =
    "복원 중 원본이나 대상 폴더가 바뀌었습니다. 파일을 확인하고 다시 시도해 주세요.";
inline constexpr std::string_view kCurrentChangedText = "현재 파일이 복원 중 바뀌었습니다. 작업을 끝낸 뒤 다시 시도해 주세요.";
inline constexpr std::string_view kNewFileAppearedText =
    "대상에 새 파일이 생겼습니다. 현재 파일을 확인한 뒤 다시 시도해 주세요.";
inline constexpr std::string_view kStagedChangedText = "복원 준비본이 바뀌었습니다. 다른 저장 위치에서 다시 시도해 주세요.";
inline constexpr std::string_view kReadBackFailedText =
    "교체 후 파일을 확인하지 못했습니다. 보존한 이전 파일로 확인하기 전에는 노드를 켜지 마세요.";

enum class RestoreKind {
  Wallet,  // the node's wallet.dat: not examined
  Data,    // a JSON record of the program: must parse
};

// Run before anything is done, again right before the swap and again after
// it; a failure stops this file with its text. The wallet's is
// check_restore_target_folder (restore_lock.h); data files pass always.
using RestoreTargetCheck = std::function<Status()>;

struct RestoreOutcome {
  bool ok = false;
  std::string text;                     // the reason, on failure
  std::optional<fs::path> kept_previous;  // where the file that was in place is kept
  bool changed = false;                 // the swap touched the target
};

// The kept previous path names the verified "before-restore"
// copy, or, once the swap kept the previous file itself under its
// "before-restore-at-replace" name, that file; both stay. The staged copy
// is removed after a failure that left the target untouched.
RestoreOutcome restore_one_file(const fs::path& source, const fs::path& target, RestoreKind kind,
                                const RestoreTargetCheck& target_check);

}  // namespace qs::recovery
