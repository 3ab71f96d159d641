#include "backup/backup_records.h"

namespace qs::backup {

const RecordForm<ArchiveReceipt>& record_form(Tag<ArchiveReceipt>) {
  using R = ArchiveReceipt;
  static const RecordForm<R> form{
      "ArchiveReceipt",
      {{"version", &R::version}, {"day", &R::day}, {"at", &R::at}, {"size", &R::size}, {"sha256", &R::sha256}}};
  return form;
}

const RecordForm<SetReceipt>& record_form(Tag<SetReceipt>) {
  using R = SetReceipt;
  static const RecordForm<R> form{"SetReceipt", {{"version", &R::version}, {"files", &R::files}}};
  return form;
}

const RecordForm<LastBackupRecord>& record_form(Tag<LastBackupRecord>) {
  using R = LastBackupRecord;
  static const RecordForm<R> form{"LastBackupRecord", {{"at", &R::at}, {"dest", &R::dest}, {"count", &R::count}}};
  return form;
}

const RecordForm<ArchiveRunResult>& record_form(Tag<ArchiveRunResult>) {
  using R = ArchiveRunResult;
  static const RecordForm<R> form{"ArchiveRunResult",
                                  {{"path", &R::path},
                                   {"folder", &R::folder},
                                   {"pretty", &R::pretty},
                                   {"name", &R::name},
                                   {"size", &R::size},
                                   {"size_text", &R::size_text},
                                   {"inside", &R::inside},
                                   {"wallet_included", &R::wallet_included},
                                   {"wallet_encrypted", &R::wallet_encrypted},
                                   {"locked", &R::locked},
                                   {"verified", &R::verified},
                                   {"warning", &R::warning}}};
  return form;
}

const RecordForm<SetFileDone>& record_form(Tag<SetFileDone>) {
  using R = SetFileDone;
  static const RecordForm<R> form{"SetFileDone", {{"name", &R::name}, {"path", &R::path}}};
  return form;
}

const RecordForm<SetBackupResult>& record_form(Tag<SetBackupResult>) {
  using R = SetBackupResult;
  static const RecordForm<R> form{"SetBackupResult",
                                  {{"done", &R::done},
                                   {"failed", &R::failed},
                                   {"dest", &R::dest},
                                   {"complete", &R::complete},
                                   {"last", &R::last},
                                   {"warning", &R::warning}}};
  return form;
}

const RecordForm<DriveRecord>& record_form(Tag<DriveRecord>) {
  using R = DriveRecord;
  static const RecordForm<R> form{"DriveRecord", {{"name", &R::name}, {"path", &R::path}, {"writable", &R::writable}}};
  return form;
}

const RecordForm<CloudFolder>& record_form(Tag<CloudFolder>) {
  using R = CloudFolder;
  static const RecordForm<R> form{"CloudFolder", {{"name", &R::name}, {"path", &R::path}}};
  return form;
}

const RecordForm<DefaultBackupFolder>& record_form(Tag<DefaultBackupFolder>) {
  using R = DefaultBackupFolder;
  static const RecordForm<R> form{"DefaultBackupFolder", {{"path", &R::path}, {"label", &R::label}, {"via", &R::via}}};
  return form;
}

const RecordForm<CloudFoldersAnswer>& record_form(Tag<CloudFoldersAnswer>) {
  using R = CloudFoldersAnswer;
  static const RecordForm<R> form{"CloudFoldersAnswer", {{"folders", &R::folders}, {"default", &R::default_folder}}};
  return form;
}

const RecordForm<UsbLockRecord>& record_form(Tag<UsbLockRecord>) {
  using R = UsbLockRecord;
  static const RecordForm<R> form{"UsbLockRecord", {{"lock", &R::lock}}};
  return form;
}

const RecordForm<SurveyItem>& record_form(Tag<SurveyItem>) {
  using R = SurveyItem;
  static const RecordForm<R> form{
      "SurveyItem",
      {{"name", &R::name}, {"path", &R::path}, {"exists", &R::exists}, {"size", &R::size}, {"why", &R::why}}};
  return form;
}

const RecordForm<ExcludedEntry>& record_form(Tag<ExcludedEntry>) {
  using R = ExcludedEntry;
  static const RecordForm<R> form{"ExcludedEntry", {{"name", &R::name}, {"why", &R::why}}};
  return form;
}

const RecordForm<SurveyAnswer>& record_form(Tag<SurveyAnswer>) {
  using R = SurveyAnswer;
  static const RecordForm<R> form{
      "SurveyAnswer",
      {{"items", &R::items}, {"excluded", &R::excluded}, {"last", &R::last}, {"automatic", &R::automatic}}};
  return form;
}

const RecordForm<AllDoneStatus>& record_form(Tag<AllDoneStatus>) {
  using R = AllDoneStatus;
  static const RecordForm<R> form{"AllDoneStatus",
                                  {{"skipped", &R::skipped},
                                   {"dest", &R::dest},
                                   {"local_complete", &R::local_complete},
                                   {"warning", &R::warning, omit_absent}}};
  return form;
}

const RecordForm<DailyRanStatus>& record_form(Tag<DailyRanStatus>) {
  using R = DailyRanStatus;
  static const RecordForm<R> form{"DailyRanStatus",
                                  {{"made", &R::made},
                                   {"dest", &R::dest},
                                   {"local_complete", &R::local_complete},
                                   {"outside", &R::outside},
                                   {"cloud", &R::cloud},
                                   {"warning", &R::warning},
                                   {"note", &R::note}}};
  return form;
}

const RecordForm<DailyFailed>& record_form(Tag<DailyFailed>) {
  using R = DailyFailed;
  static const RecordForm<R> form{"DailyFailed",
                                  {{"error", &R::error},
                                   {"local_complete", &R::local_complete, omit_absent},
                                   {"warning", &R::warning, omit_absent}}};
  return form;
}

const RecordForm<BackupBusy>& record_form(Tag<BackupBusy>) {
  static const RecordForm<BackupBusy> form{"BackupBusy", {{"skipped", &BackupBusy::skipped}}};
  return form;
}

const RecordForm<ExternalDrives>& record_form(Tag<ExternalDrives>) {
  static const RecordForm<ExternalDrives> form{"ExternalDrives", {{"drives", &ExternalDrives::drives}}};
  return form;
}

const RecordForm<DriveDone>& record_form(Tag<DriveDone>) {
  using R = DriveDone;
  static const RecordForm<R> form{
      "DriveDone", {{"ok", &R::ok}, {"drive", &R::drive}, {"path", &R::path}, {"locked", &R::locked}}};
  return form;
}

const RecordForm<DriveFailed>& record_form(Tag<DriveFailed>) {
  using R = DriveFailed;
  static const RecordForm<R> form{"DriveFailed", {{"ok", &R::ok}, {"drive", &R::drive}, {"why", &R::why}}};
  return form;
}

const RecordForm<CloudDone>& record_form(Tag<CloudDone>) {
  using R = CloudDone;
  static const RecordForm<R> form{
      "CloudDone",
      {{"ok", &R::ok}, {"where", &R::where}, {"path", &R::path}, {"wallet", &R::wallet}, {"locked", &R::locked}}};
  return form;
}

const RecordForm<CloudFailed>& record_form(Tag<CloudFailed>) {
  using R = CloudFailed;
  static const RecordForm<R> form{
      "CloudFailed", {{"ok", &R::ok}, {"where", &R::where}, {"wallet", &R::wallet}, {"why", &R::why}}};
  return form;
}

}  // namespace qs::backup
