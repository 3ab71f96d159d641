#pragma once
// Backup archives: checking one and unpacking it into a folder for a
// restore, and the opening of a chosen backup file (locked or not).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qs::recovery {

namespace fs = std::filesystem;

inline constexpr std::string_view kNotABackupText = "이 파일은 퀼스톤 백업이 아닙니다.";
inline constexpr std::string_view kTooManyEntriesText = "백업 항목이 너무 많습니다. 다른 백업을 골라 주세요.";
inline constexpr std::string_view kNonRegularEntryText =
    "백업에 일반 파일이 아닌 항목이 있습니다. 다른 백업을 골라 주세요.";
inline constexpr std::string_view kBadEntryPathText = "백업 경로가 올바르지 않습니다. 다른 백업을 골라 주세요.";
inline constexpr std::string_view kDuplicateEntryText =
    "백업에 같은 이름의 파일이 둘 있습니다. 다른 백업을 골라 주세요.";
inline constexpr std::string_view kSizeUnknownText = "백업 크기를 확인하지 못했습니다.";
inline constexpr std::string_view kTooLargeText = "백업 크기가 4 GB를 넘습니다. 필요한 파일만 있는 백업을 골라 주세요.";
inline constexpr std::string_view kEntrySizeMismatchText = "백업 파일 크기가 맞지 않습니다. 다른 백업을 골라 주세요.";
inline constexpr std::string_view kDamagedArchiveText =
    "백업 파일이 손상되어 읽을 수 없습니다. 다른 백업을 골라 주세요.";
inline constexpr std::string_view kArchiveReadFailedText = "백업 파일을 끝까지 읽지 못했습니다: ";

inline constexpr std::uint64_t kMaxBackupEntries = 1024;
inline constexpr std::uint64_t kMaxBackupBytes = std::uint64_t{4} << 30;  // exactly 4 GiB is allowed

// The most one file of a backup may hold, by what it is: the node's
// wallet (as much as a whole archive), one of the shop's JSON records, or a
// note of the backup's own.
inline constexpr std::uint64_t kWalletFileMost = kMaxBackupBytes;
inline constexpr std::uint64_t kRecordFileMost = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kNoteFileMost = std::uint64_t{1} << 20;
std::uint64_t backup_file_most(std::string_view file_name);

// "백업 안의 파일이 너무 큽니다: <name> (이런 파일은 <n> MB까지). ...": a
// file of a backup past its most, refused before it is read.
std::string backup_file_too_large_text(std::string_view file_name);

// The file name an entry is unpacked under: the last component of a
// relative name that never climbs above the archive's top ("a/../x.json"
// gives "x.json"). Nothing for a name with a root, a ".." above the top,
// no last component, or a "\", ":" or NUL anywhere in it.
std::optional<std::string> backup_entry_file_name(std::string_view entry_name);

// Checks a backup archive and unpacks its files, flat, into `destination`
// (an existing folder): at most 1,024 entries, only regular files (folders
// skipped), safe names, no file name twice, each file's declared size
// within its most (backup_file_most) and all together at most 4 GiB, every
// file exactly its declared size (never more than that is read). Each file is created
// new (an existing one fails with the system's text) and flushed. Files
// written before a failure stay; the caller removes the folder. Failure
// texts are the constants above, open_regular_file's, or the system's (its
// number kept); the ZIP reader's own words go to the log.
Status validate_backup_zip(const fs::path& archive, const fs::path& destination);

// A locked backup: it begins with "QNRLOCK1" or its extension is "qnlock"
// or "잠김".
bool is_locked_backup_file(const fs::path& file);

// Decrypts a locked backup into `zip_out` with this computer's backup key,
// else with `password` (may be empty) as a paper key or as the backup
// password of the computer that made it.
Status decrypt_locked_backup(const fs::path& locked_file, const fs::path& zip_out, std::string_view password);

// Opens a chosen backup file into `temp_folder` (fresh and empty): a locked
// file is first decrypted into "backup.zip" there; then the archive is
// checked and unpacked by validate_backup_zip. Answers `temp_folder`.
Result<fs::path> open_locked_backup(const fs::path& file, const fs::path& temp_folder, std::string_view password);

}  // namespace qs::recovery
