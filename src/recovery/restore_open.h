#pragma once
// The temporary folder "restore-open" in the program's data folder, into
// which a chosen backup file is unpacked so that a restore or its preview
// reads a folder either way; its removal and its clean-up under the restore
// lock; and the probe of whether the node folder could be locked now.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/held_files.h"

namespace qs::recovery {

namespace fs = std::filesystem;

inline constexpr std::string_view kRestoreOpenFolderName = "restore-open";
inline constexpr std::string_view kTempAsSourceText =
    "임시 복원 폴더는 백업 원본으로 사용할 수 없습니다. 원래 백업 파일을 골라 주세요.";
inline constexpr std::string_view kNeitherFileNorFolderText = "파일도 폴더도 아닙니다.";
inline constexpr std::string_view kOldTempNotRemovedPrefix =
    "이전 임시 파일을 정리하지 못했습니다. 저장 폴더를 확인해 주세요: ";
inline constexpr std::string_view kTempNotRemovedInfix = "; 임시 복원 폴더를 정리해 주세요: ";

// app_home_dir() / "restore-open".
fs::path restore_open_folder();

// The folder to read a backup from: a folder as the owner gave it (nothing
// is copied); a file unpacked (open_locked_backup) into a fresh
// "restore-open", whose path is answered. A source inside "restore-open"
// is refused; so is anything that is neither a file nor a folder. Callers
// hold the restore gate while they use it. `password` may be empty.
Result<fs::path> open_backup_source(std::string_view source, std::string_view password);

// Removes "restore-open" with everything in it; a missing folder is success.
Status remove_restore_open_folder();

// The removal under the restore gate, for the moments when no restore may
// run (program start, the shop server's start, around a restore from a
// dropped file), with what a restore that stopped midway left beside the
// files it puts back (restore_progress.h). When the gate refuses, nothing
// happens; nothing is reported either way.
void clean_restore_open_temp();

// Whether the node folder lock could be taken at this moment (it is
// released at once): false while the node (or a restore of this process)
// holds it, and for a folder that does not exist. `node_folder` is where
// the node's ".lock" lies (node_network_dir of the data folder).
bool restore_lock_free(const fs::path& node_folder);

}  // namespace qs::recovery
