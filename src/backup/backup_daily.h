#pragma once
// The automatic daily backup: one verified backup per UTC day on this
// computer (a day folder in "backups"), and one archive on every writable
// drive and every cloud folder; the run's status is kept in
// "backup-auto-status.json".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_records.h"
#include "backup/backup_staging.h"
#include "base/json.h"
#include "base/result.h"

namespace qs::backup {

inline constexpr std::string_view kAutoStatusFile = "backup-auto-status.json";
inline constexpr std::string_view kAllDoneText = "오늘의 검증된 백업이 있습니다";
inline constexpr std::string_view kOutsidePartlyFailedText =
    "일부 외부 백업을 저장하지 못했습니다. 연결과 여유 공간을 확인하고 다시 백업하세요.";
inline constexpr std::string_view kStatusNotSavedText =
    "백업 상태를 저장하지 못했습니다. 설정 폴더의 여유 공간과 권한을 확인하세요.";

std::optional<std::filesystem::path> find_verified_day_backup(const std::filesystem::path& backups,
                                                              std::string_view day);

// Where the day's archive of a place is and whether it is locked.
struct PlaceArchive {
  std::string path;
  bool locked = true;
};
// The day's archive of a place: the one already there, or a new one.
Result<PlaceArchive> backup_to_target(const StagedBackup& staged, const std::filesystem::path& place, bool lock,
                                      std::string_view day);

// One run past the guard, over the drives and cloud folders found.
DailyStatus daily_backup_run(std::int64_t now_unix, const std::vector<DriveRecord>& drives,
                             const std::vector<CloudFolder>& folders);

// Keeps the status in "backup-auto-status.json"; a status that could not be
// kept says so in its warning.
DailyStatus save_auto_backup_status(DailyStatus status);

// The command body.
AutoBackupAnswer backup_auto(std::int64_t now_unix);

// Posts a notice to the assistant's companion window through the hook the
// program installs at start; nothing without one.
void companion_notify(std::string_view kind);
void set_companion_notify(std::function<void(std::string_view)> hook);

}  // namespace qs::backup
