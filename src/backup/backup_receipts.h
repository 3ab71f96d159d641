#pragma once
// Proofs that a backup holds what was staged: the check of a finished ZIP
// against the staged items, the completion receipt beside every published
// archive, and the record of the last backup that carried the wallet.
// (The check of a backup set folder, verify_backup_against_receipt, and the
// file digest are in receipt_checks.h.)
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::backup {

namespace fs = std::filesystem;

inline constexpr std::string_view kLastBackupFile = "backup-last.json";
inline constexpr std::string_view kArchiveCountText = "백업 파일 수가 맞지 않습니다. 다시 백업하세요.";
inline constexpr std::string_view kReadMeMismatchText = "백업 안내문을 확인하지 못했습니다. 다시 백업하세요.";
inline constexpr std::string_view kLastBackupNotRecordedText =
    "백업 파일은 저장했지만 완료 시각을 기록하지 못했습니다. 설정 폴더 권한을 확인하세요.";

// The archive holds the items (each entry's bytes hashed as it is read)
// and a READ-ME.txt equal to read_me_note of them, and nothing else.
Status verify_backup_archive(const std::vector<Json>& items, const fs::path& zip_path);

// {"version":1,"day","at","size","sha256"} in that order.
Json archive_receipt(std::string_view day, std::int64_t at, std::uint64_t size, std::string_view sha256);

// Publishes `receipt` beside `file` (its former receipt kept as previous),
// assembled in a work folder made inside `work_parent`.
Status write_archive_receipt(const fs::path& work_parent, const fs::path& file, const Json& receipt);

// The receipt beside `file` when its size and SHA-256 still match the file;
// nothing when it is missing, damaged or does not match. A receipt that is
// there but cannot be read fails with the system's reason: it is no proof
// that the file is unverified.
Result<std::optional<Json>> load_matching_archive_receipt(const fs::path& file);
bool file_matches_receipt(const fs::path& file, const Json& receipt);

// Writes {"at","dest","count"} to backup-last.json in the data folder;
// the failure is kLastBackupNotRecordedText (a warning for the caller).
std::optional<std::string> record_last_backup(const fs::path& published, std::uint64_t count);
// The record (its `dest` mapped into the data folder in use), or null.
Json read_last_backup();

// A stored path under the former data folder, moved into the folder in use
// (unchanged while the data folder is chosen by QUORN_DOROD_HOME).
std::string remap_moved_path(std::string_view text);

// A record file read whole and parsed; null when missing or damaged, with
// a text `dest` mapped into the data folder in use.
Json read_backup_record(const fs::path& file);

}  // namespace qs::backup
