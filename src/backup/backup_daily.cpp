#include "backup/backup_daily.h"

#include <mutex>
#include <system_error>

#include "backup/backup_archive.h"
#include "backup/backup_naming.h"
#include "backup/backup_places.h"
#include "backup/backup_records.h"
#include "backup/backup_set.h"
#include "backup/receipt_checks.h"
#include "base/files.h"
#include "base/record_write.h"
#include "base/text.h"
#include "home/paths.h"

namespace qs::backup {

namespace {

std::mutex& notify_mutex() {
  static std::mutex m;
  return m;
}

std::function<void(std::string_view)>& notify_hook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

Json status_with_error(std::string error, std::optional<bool> local_complete) {
  Json s = Json::object();
  s["error"] = std::move(error);
  if (local_complete) s["local_complete"] = *local_complete;
  return s;
}

const Json* record_text_member(const Json& record, const char* name) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(name);
  return it != record.end() && it->is_string() ? &*it : nullptr;
}

Json record_name_or_null(const Json& record) {
  const Json* name = record_text_member(record, "name");
  return name ? *name : Json(nullptr);
}

std::string daily_note(bool drive_ok, bool cloud_ok) {
  if (drive_ok && cloud_ok)
    return "이 컴퓨터·외장 디스크·클라우드 동기화 폴더에 저장했습니다. 클라우드 업로드 완료는 동기화 앱에서 확인하세요.";
  if (drive_ok) return "이 컴퓨터와 외장 디스크에 백업을 저장했습니다.";
  if (cloud_ok) return "이 컴퓨터와 클라우드 동기화 폴더에 저장했습니다. 클라우드 업로드 완료는 동기화 앱에서 확인하세요.";
  return "이 컴퓨터의 백업만 확인했습니다. USB 등 별도 기기에도 백업하세요.";
}

std::vector<Json> answer_array(const Json& answer, const char* name) {
  auto it = answer.find(name);
  if (it == answer.end() || !it->is_array()) return {};
  return std::vector<Json>(it->begin(), it->end());
}

}  // namespace

void companion_notify(std::string_view kind) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard lock(notify_mutex());
    hook = notify_hook();
  }
  if (hook) hook(kind);
}

void set_companion_notify_for_test(std::function<void(std::string_view)> hook) {
  std::lock_guard lock(notify_mutex());
  notify_hook() = std::move(hook);
}

std::optional<fs::path> find_verified_day_backup(const fs::path& backups, std::string_view day) {
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  if (ec) return std::nullopt;
  const std::string retry = std::string(day) + "-retry-";
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = path_text(it->path().filename());
    if (name != day && !(name.size() >= retry.size() && name.rfind(retry, 0) == 0)) continue;
    if (!is_daily_backup_name(name)) continue;
    if (verify_backup_against_receipt(it->path())) return it->path();
  }
  return std::nullopt;
}

Result<Json> backup_to_target(const StagedBackup& staged, const fs::path& place, bool lock, std::string_view day) {
  const fs::path archive = daily_archive_paths(place, lock).first;
  if (daily_archive_done(place, lock, day)) {
    Json out = Json::object();
    out["path"] = path_text(archive);
    out["locked"] = lock;
    out["skipped"] = true;
    return out;
  }
  return run_backup_archive(staged, place, "", lock, day);
}

Json daily_backup_run(std::int64_t now_unix, const std::vector<Json>& drives, const std::vector<Json>& folders) {
  const std::string day = utc_day_of(now_unix);
  const fs::path backups = app_home_dir() / "backups";
  const auto found = find_verified_day_backup(backups, day);
  // Nothing readable under the day's own name: the day folder takes it.
  const auto attributes_unreadable = [](const fs::path& p) {
    std::error_code e;
    (void)fs::symlink_status(p, e);
    return static_cast<bool>(e);
  };
  fs::path target;
  std::error_code ec;
  if (found) {
    target = *found;
  } else if (attributes_unreadable(backups / day)) {
    target = backups / day;
  } else {
    target = unique_child_path(backups, day + "-retry");
  }
  std::vector<Json> kept;
  for (const auto& d : drives)
    if (d.is_object() && d.contains("writable") && d["writable"] == Json(true)) kept.push_back(d);

  if (found) {
    bool all_done = true;
    for (const auto& d : kept) {
      const Json* path = record_text_member(d, "path");
      if (!path || !daily_archive_done(path->get<std::string>(), usb_lock_enabled(), day)) {
        all_done = false;
        break;
      }
    }
    for (std::size_t i = 0; all_done && i < folders.size(); ++i) {
      const Json* path = record_text_member(folders[i], "path");
      if (!path || !daily_archive_done(path->get<std::string>(), true, day)) all_done = false;
    }
    if (all_done) {
      return record_json(AllDoneStatus{std::string(kAllDoneText), path_text(*found), true});
    }
  }
  auto staged = stage_backup_items(true);
  if (!staged) return status_with_error(staged.error(), found.has_value());
  if (!found) {
    fs::create_directories(backups, ec);
    if (ec) return status_with_error("백업 폴더를 만들지 못했습니다. 여유 공간과 권한을 확인하세요: " + ec.message(), std::nullopt);
    if (auto local = backup_to_folder(*staged, target); !local) return status_with_error(local.error(), false);
    prune_day_backups(backups);
  }
  bool all_ok = true, drive_ok = false, cloud_ok = false;
  DailyRanStatus ran;
  for (const auto& d : kept) {
    const Json* path = record_text_member(d, "path");
    if (!path) continue;
    const bool lock = usb_lock_enabled();
    auto result = backup_to_target(*staged, path->get<std::string>(), lock, day);
    if (result) {
      ran.outside.push_back(
          record_json(DriveDone{true, record_name_or_null(d), (*result)["path"], (*result)["locked"]}));
      drive_ok = true;
    } else {
      ran.outside.push_back(record_json(DriveFailed{false, record_name_or_null(d), result.error()}));
      all_ok = false;
    }
  }
  for (const auto& f : folders) {
    const Json* path = record_text_member(f, "path");
    if (!path) continue;
    auto result = backup_to_target(*staged, path->get<std::string>(), true, day);
    if (result) {
      ran.cloud.push_back(record_json(CloudDone{true, record_name_or_null(f), (*result)["path"], true, true}));
      cloud_ok = true;
    } else {
      ran.cloud.push_back(record_json(CloudFailed{false, record_name_or_null(f), true, result.error()}));
      all_ok = false;
    }
  }
  if (!found) ran.made = day;
  ran.dest = path_text(target);
  ran.local_complete = true;
  ran.warning = all_ok ? std::string() : std::string(kOutsidePartlyFailedText);
  ran.note = daily_note(drive_ok, cloud_ok);
  return record_json(ran);
}

Json save_auto_backup_status(Json status) {
  if (write_file_atomic(app_home_dir() / kAutoStatusFile, json_write(status))) return status;
  std::string old;
  if (auto it = status.find("warning"); it != status.end() && it->is_string()) old = it->get<std::string>();
  status["warning"] = std::string(trim_unicode_ws(old + " " + std::string(kStatusNotSavedText)));
  return status;
}

Json backup_auto(std::int64_t now_unix) {
  auto permit = BackupRunPermit::try_take();
  if (!permit) {
    Json busy = Json::object();
    busy["skipped"] = std::string(kBackupBusyText);
    return busy;
  }
  const PlacesEnv env = places_env();
  const auto drives = answer_array(external_drives_answer(env), "drives");
  const auto folders = answer_array(cloud_folders_answer(env), "folders");
  Json status = save_auto_backup_status(daily_backup_run(now_unix, drives, folders));
  auto warning = status.find("warning");
  const bool warns = warning != status.end() && warning->is_string() && !warning->get<std::string>().empty();
  if (status.contains("error") || warns)
    companion_notify("backup");
  return status;
}

}  // namespace qs::backup
