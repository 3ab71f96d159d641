/*
 * Makes the day's backup: a folder on this computer, then an archive on writable external drives
 * and in cloud folders. backup_auto takes the permit, gathers the places, calls daily_backup_run,
 * saves the status and notifies the companion on trouble. Work already verified for the day is
 * detected and skipped, so repeated runs fill in only what is lacking. A failed local backup ends
 * the run, while a failed outside copy is only noted in the status.
 */
#include "backup/backup_daily.h"

#include <system_error>

#include "backup/backup_archive.h"
#include "backup/backup_naming.h"
#include "backup/backup_places.h"
#include "backup/backup_records.h"
#include "backup/backup_set.h"
#include "backup/receipt_checks.h"
#include "backup/storage_words.h"
#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/record_write.h"
#include "base/slot.h"
#include "base/text.h"
#include "home/paths.h"

namespace qs::backup {

namespace {

using NotifyHook = std::function<void(std::string_view)>;

Slot<NotifyHook>& notify_hook() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<Slot<NotifyHook>> hook;
  return *hook;
}

std::string owner_words(const Error& failure) { return in_owner_words(failure, "backup").message; }

// `local_complete` has three states: true when the day's local backup was found, false when it
// could not be made, and empty when even its parent folder could not be created.
DailyFailed status_with_error(std::string error, std::optional<bool> local_complete) {
  return DailyFailed{std::move(error), local_complete, std::nullopt};
}

// One successful place of a kind is enough for its wording; failures are told in the status
// warning instead.
std::string daily_note(bool drive_ok, bool cloud_ok) {
  if (drive_ok && cloud_ok)
    return "이 컴퓨터·외장 디스크·클라우드 동기화 폴더에 저장했습니다. 클라우드 업로드 완료는 동기화 앱에서 확인하세요.";
  if (drive_ok) return "이 컴퓨터와 외장 디스크에 백업을 저장했습니다.";
  if (cloud_ok) return "이 컴퓨터와 클라우드 동기화 폴더에 저장했습니다. 클라우드 업로드 완료는 동기화 앱에서 확인하세요.";
  return "이 컴퓨터의 백업만 확인했습니다. USB 등 별도 기기에도 백업하세요.";
}

}  // namespace

void companion_notify(std::string_view kind) {
  // Calls its own copy of the hook, so replacing the hook meanwhile does not affect a call in
  // progress. With none set, nothing happens.
  if (const NotifyHook hook = notify_hook().get().value_or(NotifyHook()); hook) hook(kind);
}

void set_companion_notify(std::function<void(std::string_view)> hook) { notify_hook().put(std::move(hook)); }

// Returns the first match in directory order, which is unspecified, so with several good folders
// any of them may be chosen. An unreadable folder gives the same answer as no backup.
std::optional<fs::path> find_verified_day_backup(const fs::path& backups, std::string_view day) {
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  if (ec) return std::nullopt;
  const std::string retry = std::string(day) + "-retry-";
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = path_text(it->path().filename());
    // Accepts the day itself or the day followed by "-retry-" and anything. These name tests come
    // before the receipt check, which has to look into the backup.
    if (name != day && !(name.size() >= retry.size() && name.rfind(retry, 0) == 0)) continue;
    if (!is_daily_backup_name(name)) continue;
    if (verify_backup_against_receipt(it->path())) return it->path();
  }
  return std::nullopt;
}

Result<PlaceArchive> backup_to_target(const StagedBackup& staged, const fs::path& place, bool lock,
                                      std::string_view day) {
  const fs::path archive = daily_archive_paths(place, lock).first;
  // An archive already done for this day is reported as a success without writing it again.
  if (daily_archive_done(place, lock, day)) return PlaceArchive{path_text(archive), lock};
  auto made = run_backup_archive(staged, place, "", lock, day);
  if (!made) return std::move(made).take_error();
  return PlaceArchive{made->path, made->locked};
}

DailyStatus daily_backup_run(std::int64_t now_unix, const std::vector<DriveRecord>& drives,
                             const std::vector<CloudFolder>& folders) {
  const std::string day = utc_day_of(now_unix);
  const fs::path backups = app_home_dir() / "backups";
  const auto found = find_verified_day_backup(backups, day);
  // Nothing readable under the day's own name: the day folder takes it.
  const auto attributes_unreadable = [](const fs::path& p) {
    std::error_code e;
    (void)fs::symlink_status(p, e);
    // A missing entry sets the error code as well, so the usual first run of a day takes the plain
    // day name.
    return static_cast<bool>(e);
  };
  fs::path target;
  std::error_code ec;
  if (found) {
    target = *found;
  } else if (attributes_unreadable(backups / day)) {
    target = backups / day;
  } else {
    // The day's folder exists but did not verify, so the new backup goes beside it under a fresh
    // name and does not overwrite it.
    target = unique_child_path(backups, day + "-retry");
  }
  std::vector<DriveRecord> kept;
  for (const auto& d : drives)
    if (d.writable) kept.push_back(d);

  // Settles a repeated run before the costly staging. With no writable drives and no cloud
  // folders, the verified local backup alone is enough.
  if (found) {
    bool all_done = true;
    for (const auto& d : kept) {
      if (!daily_archive_done(d.path, usb_lock_enabled(), day)) {
        all_done = false;
        break;
      }
    }
    for (std::size_t i = 0; all_done && i < folders.size(); ++i)
      if (!daily_archive_done(folders[i].path, true, day)) all_done = false;
    if (all_done) return AllDoneStatus{std::string(kAllDoneText), path_text(*found), true, std::nullopt};
  }
  // Staged anew even when the local backup was found, so late outside copies hold the files as
  // they are now, not those of the morning's folder.
  auto staged = stage_backup_items(true);
  if (!staged) return status_with_error(owner_words(staged.error()), found.has_value());
  if (!found) {
    fs::create_directories(backups, ec);
    if (ec)
      return status_with_error(
          owner_words(fail("백업 폴더를 만들지 못했습니다. 여유 공간과 권한을 확인하세요: ", os_error(ec.value()))),
          std::nullopt);
    if (auto local = backup_to_folder(*staged, target); !local)
      return status_with_error(owner_words(local.error()), false);
    // Pruning follows a successful local backup, so a failed run removes no older ones.
    prune_day_backups(backups);
  }
  bool all_ok = true, drive_ok = false, cloud_ok = false;
  DailyRanStatus ran;
  // A failure is recorded for its own drive and the loop goes on, so one full or unplugged disk
  // does not cost the others their copy.
  for (const auto& d : kept) {
    const bool lock = usb_lock_enabled();
    auto result = backup_to_target(*staged, d.path, lock, day);
    if (result) {
      ran.outside.push_back(DriveDone{true, d.name, result->path, result->locked});
      drive_ok = true;
    } else {
      ran.outside.push_back(DriveFailed{false, d.name, owner_words(result.error())});
      all_ok = false;
    }
  }
  for (const auto& f : folders) {
    // Cloud copies are locked whatever the USB setting says.
    auto result = backup_to_target(*staged, f.path, true, day);
    if (result) {
      ran.cloud.push_back(CloudDone{true, f.name, result->path, true, true});
      cloud_ok = true;
    } else {
      ran.cloud.push_back(CloudFailed{false, f.name, true, owner_words(result.error())});
      all_ok = false;
    }
  }
  // Set only when this run wrote the local folder; a run that merely added outside copies leaves
  // it unset.
  if (!found) ran.made = day;
  ran.dest = path_text(target);
  ran.local_complete = true;
  ran.warning = all_ok ? std::string() : std::string(kOutsidePartlyFailedText);
  ran.note = daily_note(drive_ok, cloud_ok);
  return ran;
}

DailyStatus save_auto_backup_status(DailyStatus status) {
  // If the status cannot be saved, the caller still gets it, with that fact added to its warning.
  // The trim removes the leading space left when there was no earlier warning.
  if (write_file_atomic(app_home_dir() / kAutoStatusFile, write_record(status))) return status;
  const auto not_saved = [](std::string_view old) {
    return std::string(trim_unicode_ws(std::string(old) + " " + std::string(kStatusNotSavedText)));
  };
  std::visit(
      [&](auto& s) {
        // Some status types hold the warning as a plain string and others as an optional one, so
        // the type decides at compile time how it is read.
        if constexpr (std::is_same_v<decltype(s.warning), std::string>)
          s.warning = not_saved(s.warning);
        else
          s.warning = not_saved(s.warning.value_or(""));
      },
      status);
  return status;
}

AutoBackupAnswer backup_auto(std::int64_t now_unix) {
  auto permit = BackupRunPermit::try_take();
  // A busy answer leaves before the status file is written and before any notification, so the
  // running backup's report stays untouched.
  if (!permit) return BackupBusy{std::string(kBackupBusyText)};
  const PlacesEnv env = places_env();
  const DailyStatus status = save_auto_backup_status(
      daily_backup_run(now_unix, external_drive_list(env), cloud_folders_answer(env).folders));
  const bool warns = std::visit(
      [](const auto& s) {
        if constexpr (std::is_same_v<decltype(s.warning), std::string>)
          return !s.warning.empty();
        else
          return s.warning.has_value() && !s.warning->empty();
      },
      status);
  // A run that succeeded locally but has a warning, such as a failed drive copy, notifies as well.
  if (std::holds_alternative<DailyFailed>(status) || warns) companion_notify("backup");
  return std::visit([](const auto& s) { return AutoBackupAnswer{s}; }, status);
}

}  // namespace qs::backup
