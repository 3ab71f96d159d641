#pragma once
// The backup archive run: staged items turned into one verified ZIP
// (optionally locked with the backup key), published beside the former
// archive with its completion receipt; and the one-backup-at-a-time guard
// that every way of starting a backup shares.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "backup/backup_records.h"
#include "backup/backup_staging.h"
#include "base/json.h"
#include "base/result.h"

namespace qs::backup {

inline constexpr std::string_view kBackupBusyText = "다른 백업이 진행 중입니다. 끝난 뒤 다시 눌러 주세요.";
inline constexpr std::string_view kNotAFolderText = "폴더가 아닙니다. 저장할 폴더를 고르세요.";
inline constexpr std::string_view kEmptyDestText =
    "백업할 곳의 경로가 비어 있습니다. 목록에서 폴더를 고르거나 경로를 적어 주세요.";
inline constexpr std::string_view kBackupFolderName = "Quillstone-Backup";
inline constexpr std::string_view kUnlockedWarningText = "암호화하지 않은 백업입니다. 다른 사람이 열 수 없도록 보관하세요.";

// One permit for the whole process, taken without waiting; released when
// the holder goes, on every way out.
class BackupRunPermit {
 public:
  // Empty when another backup holds the permit.
  static std::optional<BackupRunPermit> try_take();
  BackupRunPermit(BackupRunPermit&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  BackupRunPermit& operator=(BackupRunPermit&&) = delete;
  BackupRunPermit(const BackupRunPermit&) = delete;
  ~BackupRunPermit();

 private:
  BackupRunPermit() : held_(true) {}
  bool held_ = false;
};

// "YYYY-MM-DD" of a moment in UTC (days before 1970 included).
std::string utc_day_of(std::int64_t unix_seconds);
// Today's UTC day from the program's clock (0 before 1970).
std::string utc_day_text();

// "Quillstone" or "Quillstone-" + the cleaned label.
std::string archive_base_name(std::string_view label);

// "12.3 MB": bytes / 1,048,576 with one decimal.
std::string size_mb_text(std::uint64_t bytes);

// The ZIP of the staged items and the read-me note: Deflate, every entry
// dated 1980-01-01 00:00:00, no encryption, no ZIP64 (an item over
// 4,294,967,295 bytes is refused).
Status write_backup_zip(const StagedBackup& staged, const std::filesystem::path& zip_path);

Result<ArchiveRunResult> run_backup_archive(const StagedBackup& staged, const std::filesystem::path& destination,
                                            std::string_view label, bool lock, std::string_view day);

// The command body: guard, stage, run, answer.
Result<ArchiveRunResult> backup_zip(const std::string& dest_folder, const std::string& label, bool include_wallet);

}  // namespace qs::backup
